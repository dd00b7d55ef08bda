/*
 * Tests an index for runs within bounds, for order and for overlap; each test passes on an empty
 * index. The bounds test belongs before runsDisjoint, which adds offset and size and relies on
 * that sum not wrapping.
 */
#include "index_validation.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace tl2 {

bool runsInsideDataRegion(std::span<const IndexRecord> records, std::uint64_t indexOffset) {
    return std::all_of(records.begin(), records.end(), [indexOffset](const IndexRecord& record) {
        // Written without a sum, which could wrap.
        return record.dataOffset >= headerSize && record.dataOffset <= indexOffset &&
               record.size <= indexOffset - record.dataOffset;
    });
}

bool strictlyAscending(std::span<const IndexRecord> records) {
    return std::adjacent_find(records.begin(), records.end(),
                              [](const IndexRecord& previous, const IndexRecord& next) {
                                  return compareRecords(previous, next, LanguageMaskExact) >= 0;
                              }) == records.end();
}

bool runsDisjoint(std::span<const IndexRecord> records) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> runs;  // start, end
    runs.reserve(records.size());
    for (const IndexRecord& record : records) {
        if (record.size != 0) {
            runs.emplace_back(record.dataOffset, record.dataOffset + record.size);
        }
    }
    std::sort(runs.begin(), runs.end());
    // Sorted by start, neighbours are enough: a run that reaches into a later one also reaches
    // into the one right after it. Runs 64 to 100 and 100 to 120 only touch, as 100 < 100 is
    // false.
    return std::adjacent_find(runs.begin(), runs.end(), [](const auto& previous, const auto& next) {
               return next.first < previous.second;
           }) == runs.end();
}

}  // namespace tl2
