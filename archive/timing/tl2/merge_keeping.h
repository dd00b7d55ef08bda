// The merge in each of the ways the benchmark compares, to measure what
// recovery costs. Only the benchmark reaches this header (tl2::archive_timing):
// without its journal an interruption can cost the installed archive, which
// is why mergePatchArchive always keeps the merge recoverable.
#pragma once

#include <tl2/merge.h>

namespace tl2 {

// How the merge keeps its result. Without the journal and its syncs, the
// compaction moves in the same windows and transfers but saves no copy and
// marks no progress; unrecoverableSynced syncs the archive once when it is
// final, which any merge that claims its result is on the disk needs.
enum class MergeKeeping { recoverable, unrecoverable, unrecoverableSynced };

// mergePatchArchive, keeping its result as keeping says.
MergeResult mergeKeeping(ArchiveSystem& system, const char* installedPath, const char* patchPath,
                         MergeObserver& observer, MergeKeeping keeping);

}  // namespace tl2
