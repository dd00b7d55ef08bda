/*
 * Maps each outcome of a repair to a fixed English text that tells the user what state the archive
 * is in and what to do next. It keeps no state and allocates nothing, so it can still report that
 * memory ran out.
 */
#include <tl2/journal_refusal.h>

namespace tl2 {

// The result points to a string literal: it is not null, stays valid and must not be freed.
const char* describeJournalRefusal(JournalRefusal refusal) {
    switch (refusal) {
        case JournalRefusal::none:
            return "the journal was recovered";
        // The advice is to retry, as for writeFailed and outOfMemory: the cause lies outside the
        // contents of the journal and archive, so the same repair can succeed later.
        case JournalRefusal::unreadable:
            return "the journal or the archive cannot be opened or read; close what holds them "
                   "and run the repair again";
        case JournalRefusal::foreignArchive:
            return "the journal belongs to another file than this archive (a copy, an earlier "
                   "or a later revision put in its place); the archive was left as it is: "
                   "if it verifies as sound, remove the journal with repair "
                   "--discard-foreign-journal, otherwise reinstall the archive";
        case JournalRefusal::badOriginal:
            return "the journal's saved original is not that of an archive (damaged, or not "
                   "written by this library); the archive was left as it is: reinstall it";
        case JournalRefusal::badIndex:
            return "the journal's index breaks the rules of an archive (runs outside the data, "
                   "out of order or overlapping: damaged, or not written by this library); the "
                   "archive was left as it is: reinstall it";
        case JournalRefusal::badProgress:
            return "the journal's progress of the compaction does not fit its plan (damaged, or "
                   "not written by this library); the archive was left as it is: reinstall it";
        case JournalRefusal::indexMissing:
            return "the index that the journal names is not in the archive, which is not "
                   "final either; the archive was left as it is: reinstall it";
        case JournalRefusal::journalDamaged:
            return "the journal is cut short or damaged, and the archive is in the middle of the "
                   "change it records, which nothing else can finish or undo; the archive was "
                   "left as it is: reinstall it";
        case JournalRefusal::writeFailed:
            return "the archive or its journal could not be written; free space or close what "
                   "holds them, and run the repair again";
        // Counterpart of foreignArchive: the answer when a discard is asked for a journal that
        // does match, since removing it would lose the means of recovery.
        case JournalRefusal::notForeign:
            return "the journal belongs to this archive and is not discarded: repair recovers it";
        // Removing the journal is paired with reinstalling because the archive may be half
        // changed, and a discard alone would leave it so.
        case JournalRefusal::earlierJournal:
            return "the journal was written by an earlier version of the patcher, whose change "
                   "this version cannot finish or undo, and the archive may be in the middle of "
                   "it; the archive was left as it is: run the patch that left the journal again, "
                   "whose own patcher recovers it, or reinstall the archive and remove the journal "
                   "with repair --discard-foreign-journal";
        case JournalRefusal::outOfMemory:
            return "memory ran out; the journal stays: run the repair again";
    }
    // Reached only by a value outside the cases above, such as one cast from an integer. Without a
    // default label, compilers can warn when a new enumerator has no text.
    return "unknown";
}

}  // namespace tl2
