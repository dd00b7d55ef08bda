// A merge observer that shows nothing, for a merge whose progress nobody
// watches: the benchmark's, the fuzz targets' and the tests'.
#pragma once

#include <tl2/merge.h>

#include <cstdint>

namespace tl2 {

class QuietMergeObserver final : public MergeObserver {
public:
    void entryCopying(std::uint64_t, std::uint64_t) override {}
    void entryMerged(std::int32_t, std::int32_t) override {}
    CompactionProgress compactionStarting() override { return {ignorePlace, nullptr}; }
    void compactionFinished() override {}

    // The compaction's progress callback it hands out, for a compaction
    // started without a merge.
    static void ignorePlace(std::int32_t, std::int32_t, const char*, void*) {}
};

}  // namespace tl2
