// Why recovery refused a journal, or failed to carry it out. A refused
// journal never touched the archive; the texts say how to go on.
#pragma once

namespace tl2 {

enum class JournalRefusal {
    none,
    unreadable,      // the journal or the archive could not be opened or read
    foreignArchive,  // the journal was written for another file (another identity,
                     // creation time or index), or for this file before it was replaced
    badOriginal,     // the saved original (size, header, saved bytes) breaks the structure
                     // rules of an archive
    badIndex,        // the saved or named index breaks the structure rules: a run outside
                     // the data region, out of order, overlapping another
    badProgress,     // a progress mark or a saved copy that does not fit the compaction's plan
    indexMissing,    // the index the journal names is not in the archive, which is not final
    journalDamaged,  // the journal is cut short or damaged, and the archive is marked as in
                     // the middle of a change that only the journal could finish or undo
    writeFailed,     // a write, a sync or the removal of the journal failed
    outOfMemory,
    notForeign,      // a journal that belongs to the archive is not discarded: recovery acts on it
    earlierJournal,  // a journal of an earlier version that this one cannot act on, beside an
                     // archive it may have left in the middle of a change: one of the versions
                     // before the archive's mark, or a compaction of the first marking format
};

// One sentence for the user: what is wrong and how to go on.
const char* describeJournalRefusal(JournalRefusal refusal);

}  // namespace tl2
