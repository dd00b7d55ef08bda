// The merge as the benchmark times it for comparing what recovery costs:
//
//   merge_timing recoverable    INSTALLED PATCH   the merge as the patcher and
//                                                 tl2arc run it (journal)
//   merge_timing unrecoverable  INSTALLED PATCH   without the journal; returns
//                                                 with its writes in the page cache
//   merge_timing unrecoverable+sync INSTALLED PATCH   the same, with one sync of
//                                                 the final archive
//
// One process and the same silent observer for all three, so that only the
// way the result is kept differs.
#include <tl2/held.h>
#include <tl2/merge.h>

#include <cstdio>
#include <cstring>

#include "merge/merge_without_recovery.h"

namespace {

class Silent final : public tl2::MergeObserver {
public:
    void entryCopying(std::uint64_t, std::uint64_t) override {}
    void entryMerged(std::int32_t, std::int32_t) override {}
    CompactionProgress compactionStarting() override { return {ignorePlace, nullptr}; }
    void compactionFinished() override {}

private:
    static void ignorePlace(std::int32_t, std::int32_t, const char*, void*) {}
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr,
                     "usage: merge_timing recoverable|unrecoverable|unrecoverable+sync "
                     "INSTALLED PATCH\n");
        return 2;
    }
    tl2::ArchiveSystem* raw = nullptr;
    if (!tl2::getArchiveSystem(&raw)) return 1;
    const tl2::Held<tl2::ArchiveSystem> system(raw);
    Silent silent;
    const char* mode = argv[1];
    tl2::MergeResult result;
    if (std::strcmp(mode, "recoverable") == 0) {
        result = tl2::mergePatchArchive(*system, argv[2], argv[3], silent);
    } else if (std::strcmp(mode, "unrecoverable") == 0 ||
               std::strcmp(mode, "unrecoverable+sync") == 0) {
        const bool sync = std::strcmp(mode, "unrecoverable+sync") == 0;
        result = tl2::mergeWithoutRecovery(*system, argv[2], argv[3], silent, sync);
    } else {
        std::fprintf(stderr, "merge_timing: unknown mode %s\n", mode);
        return 2;
    }
    if (!result) {
        std::fprintf(stderr, "merge_timing: %s\n", tl2::describeMergeFailure(result.failure));
        return 1;
    }
    return 0;
}
