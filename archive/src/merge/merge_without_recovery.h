// The merge without its journal, for measuring what recovery costs
// (bench/merge_timing) and nothing else: an interruption can cost the
// installed archive, which is why mergePatchArchive never runs this way.
#pragma once

#include <tl2/merge.h>

namespace tl2 {

// The merge of mergePatchArchive without the journal and its syncs: the
// compaction moves in the same windows and transfers, but saves no copy and
// marks no progress; with syncAtEnd the archive is synced once when it is
// final, which any merge that claims its result is on the disk needs.
MergeResult mergeWithoutRecovery(ArchiveSystem& system, const char* installedPath,
                                 const char* patchPath, MergeObserver& observer, bool syncAtEnd);

}  // namespace tl2
