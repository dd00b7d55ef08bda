// The sort of record positions by data offset that the edit open's overlap
// check and the compaction's plan share: the same order as a stable sort by
// offset, whatever the offsets' spread, and ties in the order given.
#include "format/offset_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <numeric>
#include <random>
#include <string>

namespace tl2::test {
namespace {

// Takes positions by value, so the caller's list stays unsorted for sortByDataOffset to work on.
// The comparison looks at offsets alone: records with equal offsets keep the order in which
// positions named them.
std::vector<std::int32_t> stableReference(const std::vector<IndexRecord>& records,
                                          std::vector<std::int32_t> positions) {
    std::stable_sort(positions.begin(), positions.end(), [&](std::int32_t a, std::int32_t b) {
        return records[a].dataOffset < records[b].dataOffset;
    });
    return positions;
}

TEST(OffsetOrder, SortsAsAStableSortByOffsetWouldForEverySpreadOfOffsets) {
    constexpr std::uint64_t top = std::numeric_limits<std::uint64_t>::max();
    struct Case {
        std::string what;
        std::size_t count;
        std::function<std::uint64_t(std::mt19937_64&, std::size_t)> offset;
    };
    const Case cases[] = {
        {"none", 0, [](auto&, std::size_t) { return 0; }},
        {"one", 1, [](auto&, std::size_t) { return 77; }},
        {"all equal", 500, [](auto&, std::size_t) { return 64; }},
        {"already ascending", 5000, [](auto&, std::size_t i) { return 64 + 10 * i; }},
        {"descending", 5000, [](auto&, std::size_t i) { return 1'000'000 - 7 * i; }},
        {"many ties in a small range", 20000, [](auto& r, std::size_t) { return 64 + r() % 300; }},
        {"below 4 GiB", 20000, [](auto& r, std::size_t) { return 64 + r() % (3ull << 30); }},
        {"across 4 GiB, the low bits shared", 20000,
         [](auto& r, std::size_t) { return (r() % (1ull << 36)) & ~0xFFFFull; }},
        {"the whole 64-bit range", 20000, [](auto& r, std::size_t) { return r(); }},
        {"a few across the whole range", 300, [](auto& r, std::size_t) { return r(); }},
        {"a few with many ties", 1000, [](auto& r, std::size_t) { return 64 + r() % 50; }},
        {"extremes", 4000,
         [](auto& r, std::size_t) {
             // Six values for 4000 records, so ties abound. Taken as signed numbers, top and 1 <<
             // 63 would be negative and sort in front of 0.
             const std::uint64_t values[] = {0, 1, top, top - 1, 1ull << 63, 1ull << 32};
             return values[r() % 6];
         }},
        {"ascending runs interleaved (a merged index)", 20000,
         [](auto& r, std::size_t i) {
             // About one record in eight lies above 20 GiB, the rest below 1,000,064. Both runs
             // rise with i, so they only have to be separated.
             return r() % 8 == 0 ? (5ull << 32) + 100 * i : 64 + 50 * i;
         }},
    };
    for (const Case& c : cases) {
        // Seeded with the count, so a case draws the same offsets on every run of the test.
        std::mt19937_64 random(c.count);
        std::vector<IndexRecord> records(c.count);
        for (std::size_t i = 0; i < c.count; ++i) records[i].dataOffset = c.offset(random, i);
        std::vector<std::int32_t> ascending(c.count);
        std::iota(ascending.begin(), ascending.end(), 0);
        std::vector<std::int32_t> descending(ascending.rbegin(), ascending.rend());
        // With ascending input alone, a sort that broke ties by position would pass as stable.
        // Descending input expects tied records in falling order and exposes it.
        for (std::vector<std::int32_t> positions : {ascending, descending}) {
            const std::vector<std::int32_t> expected = stableReference(records, positions);
            sortByDataOffset(records, positions);
            EXPECT_EQ(positions, expected) << c.what;
        }
    }
}

// Positions 3 and 1 tie at offset 64 and stay in the order given, 3 first; then come 0 at 500 and
// 5 at 5 << 40. Records 2 and 4 are not listed and must not turn up, so the list may be shorter
// than the records.
TEST(OffsetOrder, SortsASubsetOfPositionsAndLeavesTheOthersOut) {
    std::vector<IndexRecord> records(6);
    const std::uint64_t offsets[] = {500, 64, 9000, 64, 70, 5ull << 40};
    for (std::size_t i = 0; i < records.size(); ++i) records[i].dataOffset = offsets[i];
    std::vector<std::int32_t> positions = {5, 3, 0, 1};
    sortByDataOffset(records, positions);
    EXPECT_EQ(positions, (std::vector<std::int32_t>{3, 1, 0, 5}));
}

}  // namespace
}  // namespace tl2::test
