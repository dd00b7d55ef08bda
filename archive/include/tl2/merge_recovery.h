// An interrupted merge (a killed process, a power loss, a full disk) is
// finished or undone from its side file: the file ARCHIVE.tl2-journal next to
// the installed archive, which the merge writes before the archive's first
// byte changes and removes once the archive is final and on the disk. While
// it exists, the archive can always be brought back to exactly what it was
// before the merge (while entries were being merged) or forward to exactly
// what the merge makes (once the compaction has begun).
//
// An edit open (openEdit, openEdit2) and the merge recover a pending side
// file before anything else, so running the same patch again repairs the
// archive and then applies the patch. A read open leaves it alone.
#pragma once

namespace tl2 {

// Appended to the archive's path for its side file.
inline constexpr char mergeSideFileSuffix[] = ".tl2-journal";

enum class MergeRecovery {
    nothingPending,  // no side file
    discarded,       // the side file was cut short before the archive changed
    rolledBack,      // the archive is again what it was before the merge
    rolledForward,   // the archive is what the merge makes
    failed,          // the archive could not be opened, read or written, or memory ran
                     // out; the side file stays
};

// True when the archive at path has a side file, i.e. a merge is pending,
// and when that cannot be told because memory ran out. Never throws.
bool hasPendingMerge(const char* archivePath) noexcept;

// Finishes or undoes the pending merge of the archive at path, which must not
// be open elsewhere.
MergeRecovery recoverPendingMerge(const char* archivePath);

// "nothing to recover", "rolled back", ...
const char* describeMergeRecovery(MergeRecovery recovery);

}  // namespace tl2
