// A merge observer that watches nothing, for merges whose hooks a test does
// not look at.
#pragma once

#include <tl2/merge.h>

namespace tl2::test {

class QuietObserver final : public MergeObserver {
public:
    void entryCopying(std::uint64_t, std::uint64_t) override {}
    void entryMerged(std::int32_t, std::int32_t) override {}
    CompactionProgress compactionStarting() override {
        return {[](std::int32_t, std::int32_t, const char*, void*) {}, nullptr};
    }
    void compactionFinished() override {}
};

}  // namespace tl2::test
