// A compaction on its own that a crash cannot cost the archive: while data
// move, the index on the disk names their old places, so a compaction cut
// off part way would leave entries holding other entries' bytes. This one
// runs under the side file of a merge (tl2/merge_recovery.h), which the next
// edit open or recoverPendingMerge finishes.
#pragma once

#include <tl2/archive.h>
#include <tl2/merge.h>

namespace tl2 {

// Opens the archive at path for editing (recovering a pending side file
// first), compacts it with callback and context as Archive::compress does,
// and writes the matching header and index; the archive is on the disk when
// it returns MergeFailure::none. Otherwise it names the step that failed
// (openInstalled, sideFile: nothing changed; compact), and the archive was
// left as it was or compacted, or, where the disk allows neither now, its
// side file stays for the next edit open. The archive must not be open
// elsewhere.
MergeFailure compactRecoverably(ArchiveSystem& system, const char* path, CompressCallback callback,
                                void* context);

}  // namespace tl2
