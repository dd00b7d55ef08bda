// The merge as the benchmark times it for comparing what recovery costs:
//
//   merge_timing recoverable    INSTALLED PATCH   the merge as the patcher and
//                                                 tl2arc run it (journal)
//   merge_timing unrecoverable  INSTALLED PATCH   without the journal; returns
//                                                 with its writes in the page cache
//   merge_timing unrecoverable+sync INSTALLED PATCH   the same, with one sync of
//                                                 the final archive
//
// One process, one entry of the merge and the same quiet observer for all
// three, so that only the way the result is kept differs.
#include <tl2/held.h>
#include <tl2/merge.h>
#include <tl2/merge_keeping.h>
#include <tl2/quiet_merge_observer.h>

#include <cstdio>
#include <cstring>
#include <optional>

namespace {

std::optional<tl2::MergeKeeping> keepingNamed(const char* mode) {
    if (std::strcmp(mode, "recoverable") == 0) return tl2::MergeKeeping::recoverable;
    if (std::strcmp(mode, "unrecoverable") == 0) return tl2::MergeKeeping::unrecoverable;
    if (std::strcmp(mode, "unrecoverable+sync") == 0) {
        return tl2::MergeKeeping::unrecoverableSynced;
    }
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr,
                     "usage: merge_timing recoverable|unrecoverable|unrecoverable+sync "
                     "INSTALLED PATCH\n");
        return 2;
    }
    const std::optional<tl2::MergeKeeping> keeping = keepingNamed(argv[1]);
    if (!keeping) {
        std::fprintf(stderr, "merge_timing: unknown mode %s\n", argv[1]);
        return 2;
    }
    tl2::ArchiveSystem* raw = nullptr;
    if (!tl2::getArchiveSystem(&raw)) return 1;
    const tl2::Held<tl2::ArchiveSystem> system(raw);
    tl2::QuietMergeObserver quiet;
    const tl2::MergeResult result = tl2::mergeKeeping(*system, argv[2], argv[3], quiet, *keeping);
    if (!result) {
        std::fprintf(stderr, "merge_timing: %s\n", tl2::describeMergeFailure(result.failure));
        return 1;
    }
    return 0;
}
