#include "format/offset_order.h"

#include <algorithm>
#include <cstddef>
#include <utility>

#include "base/prefetch.h"

namespace tl2 {
namespace {

// Digits of 16 bits, four of them covering any offset: their counts (1 MiB)
// stay in the cache, and offsets below 4 GiB take two passes.
constexpr unsigned digitBits = 16;
constexpr unsigned digitCount = 64 / digitBits;
constexpr std::size_t digitValues = std::size_t{1} << digitBits;

// Below this many positions, clearing and summing the digits' counts costs
// more than comparing: a comparison sort takes them.
constexpr std::size_t fewestForRadix = 4096;

std::size_t digitOf(std::uint64_t offset, unsigned digit) {
    return static_cast<std::size_t>((offset >> (digit * digitBits)) & (digitValues - 1));
}

// The one pass over the records before the scatter passes: the counts of
// every digit's values (digit d's from d * digitValues on), and whether the
// positions are in offset order already.
bool countDigits(std::span<const IndexRecord> records, std::span<const std::int32_t> positions,
                 std::vector<std::uint32_t>& counts) {
    bool ordered = true;
    std::uint64_t previous = 0;
    for (std::size_t i = 0; i < positions.size(); ++i) {
        if (i + prefetchDistance < positions.size()) {
            prefetchForReading(&records[positions[i + prefetchDistance]]);
        }
        const std::uint64_t offset = records[positions[i]].dataOffset;
        ordered = ordered && offset >= previous;
        previous = offset;
        for (unsigned digit = 0; digit < digitCount; ++digit) {
            ++counts[digit * digitValues + digitOf(offset, digit)];
        }
    }
    return ordered;
}

// One stable pass: from into to by the digit, whose counts become the starts
// of its values.
void scatterByDigit(std::span<const IndexRecord> records, std::span<const std::int32_t> from,
                    std::span<std::int32_t> to, unsigned digit, std::span<std::uint32_t> counts) {
    std::uint32_t start = 0;
    for (std::uint32_t& count : counts) start += std::exchange(count, start);
    for (std::size_t i = 0; i < from.size(); ++i) {
        if (i + prefetchDistance < from.size()) {
            prefetchForReading(&records[from[i + prefetchDistance]]);
        }
        to[counts[digitOf(records[from[i]].dataOffset, digit)]++] = from[i];
    }
}

}  // namespace

void sortByDataOffset(std::span<const IndexRecord> records, std::vector<std::int32_t>& positions) {
    if (positions.size() < fewestForRadix) {
        std::ranges::stable_sort(
            positions, {}, [&](std::int32_t position) { return records[position].dataOffset; });
        return;
    }
    std::vector<std::uint32_t> counts(digitCount * digitValues);
    if (countDigits(records, positions, counts)) return;
    std::vector<std::int32_t> work(positions.size());
    for (unsigned digit = 0; digit < digitCount; ++digit) {
        const auto digitCounts = std::span(counts).subspan(digit * digitValues, digitValues);
        // A digit that every offset shares leaves the order as it is.
        if (std::ranges::find(digitCounts, positions.size()) != digitCounts.end()) continue;
        scatterByDigit(records, positions, work, digit, digitCounts);
        positions.swap(work);
    }
}

}  // namespace tl2
