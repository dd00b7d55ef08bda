// The journal: the file ARCHIVE.tl2-journal beside an archive, written and
// made durable before a merge, a recoverable compaction or a journaled edit
// changes the archive's first byte, and removed once the archive is final and
// on the disk. While it exists, the archive can always be brought back to
// exactly what it was before the change, or forward to exactly what the
// change makes (docs/journal.md).
//
// An edit open (openEdit, openEdit2), the merge and the recoverable
// compaction recover a journal first, so running the same patch again
// repairs the archive and then applies the patch. A read open leaves it
// alone.
#pragma once

#include <tl2/archive.h>
#include <tl2/held.h>
#include <tl2/journal_refusal.h>
#include <tl2/merge.h>

#include <functional>

namespace tl2 {

// Appended to the archive's path for its journal.
inline constexpr char journalSuffix[] = ".tl2-journal";

enum class JournalRecovery {
    nothingPending,  // no journal
    discarded,       // the journal was cut short before the archive changed
    rolledBack,      // the archive is again what it was before the change
    rolledForward,   // the archive is what the merge or compaction makes
    failed,          // the archive could not be opened, read or written, or memory ran
                     // out; the journal stays
    committed,       // the change had been committed: the archive is what it makes
};

// True when the archive at path has a journal, i.e. a change is pending, and
// when that cannot be told because memory ran out. Never throws.
bool hasJournal(const char* archivePath) noexcept;

// Finishes or undoes the change that the journal of the archive at path
// records; the archive must not be open elsewhere. Before anything is
// written, the journal is checked against the archive and the structure
// rules: a journal that does not belong or does not hold is refused, and
// the archive left as it is. When refusal is not null it gets why recovery
// failed (JournalRefusal::none when it did not).
JournalRecovery recoverJournal(const char* archivePath, JournalRefusal* refusal = nullptr);

// recoverJournal for a caller whose only way to tell is the debugger output
// (the merge's edit open, the patcher's installation check): a recovery that
// fails writes one line there that opens with caller and names the journal
// and why ("openEdit2: the journal PATH.tl2-journal of an interrupted change
// cannot be recovered: WHY."). Never throws.
JournalRecovery recoverJournalOrSayWhy(const char* archivePath, const char* caller) noexcept;

// What recovery would refuse the journal of the archive at path for, with
// nothing written: JournalRefusal::none when there is no journal, or one
// that recovery would act on or discard.
JournalRefusal checkJournal(const char* archivePath) noexcept;

// Removes the journal of the archive at path, and makes that durable, only
// when it belongs to another file: none then; otherwise why not
// (notForeign for a journal that recovery would act on), and the journal
// stays.
JournalRefusal discardForeignJournal(const char* archivePath) noexcept;

// "nothing to recover", "rolled back", ...
const char* describeJournalRecovery(JournalRecovery recovery);

// Opens the archive at path for editing (recovering a journal first),
// compacts it with callback and context as Archive::compress does, and writes
// the matching header and index, all under a journal; the archive is on the
// disk when it returns MergeFailure::none. Otherwise it names the step that
// failed (openInstalled, journal: nothing changed; compact), and the archive
// was left as it was or compacted, or, where the disk allows neither now, its
// journal stays for the next edit open. The archive must not be open
// elsewhere.
MergeFailure compactRecoverably(ArchiveSystem& system, const char* path, CompressCallback callback,
                                void* context);

enum class JournaledEditResult {
    done,               // the edit is flushed and on the disk, the journal gone
    journalNotWritten,  // nothing changed
    notWritten,         // the flush failed; the edit was undone, or where the disk
                        // allows that neither, the journal stays for the next edit open
};

// Runs edit on archive, opened for editing from path by this library's
// system, under a journal that holds the archive's size, header and bytes
// from the index offset on (single commits overwrite the index with their
// data), then flushes and syncs it. The call takes over the reference: the
// archive is released before the journal goes or is recovered. What edit
// throws is let through once the edit was undone.
JournaledEditResult editUnderJournal(const char* path, Held<Archive> archive,
                                     const std::function<void(Archive&)>& edit);

}  // namespace tl2
