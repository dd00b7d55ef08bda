#include "format/offset_order.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <utility>

#include "base/prefetch.h"

namespace tl2 {
namespace {

// Digits of at most this many bits: a digit's counts (256 KiB) stay in the
// cache, and offsets below 4 GiB take two passes.
constexpr unsigned widestDigit = 16;

// Below this many positions, clearing and summing the digits' counts costs
// more than comparing: a comparison sort takes them.
constexpr std::size_t fewestForRadix = 4096;

struct Digits {
    unsigned bits = 0;
    unsigned count = 0;
    std::uint64_t mask() const { return (std::uint64_t{1} << bits) - 1; }
};

// As few digits as cover the widest offset, of equal width.
Digits digitsFor(std::uint64_t largestOffset) {
    const auto width = static_cast<unsigned>(std::bit_width(largestOffset));
    const unsigned count = (width + widestDigit - 1) / widestDigit;
    return {(width + count - 1) / count, count};
}

// The largest offset, or nothing when the positions are in offset order
// already.
bool inOffsetOrder(std::span<const IndexRecord> records, std::span<const std::int32_t> positions,
                   std::uint64_t* largest) {
    bool ordered = true;
    std::uint64_t previous = 0;
    *largest = 0;
    for (const std::int32_t position : positions) {
        const std::uint64_t offset = records[position].dataOffset;
        ordered = ordered && offset >= previous;
        previous = offset;
        *largest = std::max(*largest, offset);
    }
    return ordered;
}

// The counts of each digit's values, in one pass in the positions' order.
std::vector<std::vector<std::uint32_t>> countDigits(std::span<const IndexRecord> records,
                                                    std::span<const std::int32_t> positions,
                                                    Digits digits) {
    std::vector<std::vector<std::uint32_t>> counts(
        digits.count, std::vector<std::uint32_t>(std::size_t{1} << digits.bits));
    for (const std::int32_t position : positions) {
        const std::uint64_t offset = records[position].dataOffset;
        for (unsigned digit = 0; digit < digits.count; ++digit) {
            ++counts[digit][(offset >> (digit * digits.bits)) & digits.mask()];
        }
    }
    return counts;
}

// One stable pass: from into to by the digit at shift, whose counts become
// the starts of its values.
void scatterByDigit(std::span<const IndexRecord> records, std::span<const std::int32_t> from,
                    std::span<std::int32_t> to, unsigned shift, std::uint64_t mask,
                    std::vector<std::uint32_t>& counts) {
    std::uint32_t start = 0;
    for (std::uint32_t& count : counts) start += std::exchange(count, start);
    for (std::size_t i = 0; i < from.size(); ++i) {
        if (i + prefetchDistance < from.size()) {
            prefetchForReading(&records[from[i + prefetchDistance]]);
        }
        const auto digit = static_cast<std::size_t>((records[from[i]].dataOffset >> shift) & mask);
        to[counts[digit]++] = from[i];
    }
}

}  // namespace

void sortByDataOffset(std::span<const IndexRecord> records, std::vector<std::int32_t>& positions) {
    std::uint64_t largest = 0;
    if (inOffsetOrder(records, positions, &largest)) return;
    if (positions.size() < fewestForRadix) {
        std::ranges::stable_sort(
            positions, {}, [&](std::int32_t position) { return records[position].dataOffset; });
        return;
    }
    const Digits digits = digitsFor(largest);
    std::vector<std::vector<std::uint32_t>> counts = countDigits(records, positions, digits);
    std::vector<std::int32_t> work(positions.size());
    for (unsigned digit = 0; digit < digits.count; ++digit) {
        // A digit that every offset shares leaves the order as it is.
        if (std::ranges::find(counts[digit], positions.size()) != counts[digit].end()) continue;
        scatterByDigit(records, positions, work, digit * digits.bits, digits.mask(), counts[digit]);
        positions.swap(work);
    }
}

}  // namespace tl2
