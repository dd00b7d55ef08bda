#include "journal/journaled_compaction.h"

#include "file/archive_file.h"
#include "file/merge_access.h"
#include "journal/journal.h"

namespace tl2 {
namespace {

// Writes the packed archive's header and index. Where the journal names
// the index before the compaction behind the packed one, the archive is cut
// there only once the packed index is on the disk; recovery then finds one
// or the other.
bool flushPacked(ArchiveFile& archive, Keeping keeping) {
    if (keeping.journal != nullptr && keeping.journal->needsMergedIndexInArchive()) {
        const MergeAccess access(archive);
        return access.flushKeepingLength() && archive.sync() && access.cutBehindIndex() &&
               archive.sync();
    }
    return archive.flush() && (!keeping.syncAtEnd || archive.sync());
}

bool packAndFlush(ArchiveFile& archive, Keeping keeping, MergeObserver& observer) {
    const MergeObserver::CompactionProgress progress = observer.compactionStarting();
    // Without a journal the moves go in the same windows and transfers, so
    // that measuring both shows what the journal and its syncs cost, not a
    // different way of moving.
    ProgressMarks* marks = keeping.journal == nullptr ? nullptr : &keeping.journal->marks();
    const bool compacted =
        MergeAccess(archive).compressInWindows(progress.callback, progress.context, marks);
    observer.compactionFinished();
    return compacted && flushPacked(archive, keeping);
}

}  // namespace

bool compactKeeping(ArchiveFile& archive, Keeping keeping, MergeObserver& observer) {
    if (keeping.journal == nullptr) return packAndFlush(archive, keeping, observer);
    // Once the compaction may have begun, a failure leaves the archive to
    // recovery: its release must not write an index over the one the
    // compaction started from.
    const bool packed =
        keeping.journal->startCompaction(archive) && packAndFlush(archive, keeping, observer);
    if (!packed) archive.refuseFlushes();
    return packed;
}

}  // namespace tl2
