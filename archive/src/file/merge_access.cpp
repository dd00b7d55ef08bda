#include "file/merge_access.h"

namespace tl2 {

bool MergeAccess::setJournalMark(JournalMark mark) const {
    ArchiveFile::ScopedHeaderLock headerLock(archive_);
    HeaderBytes onDisk;
    if (!archive_.readHeader(onDisk)) return false;
    const HeaderBytes written = withJournalMark(onDisk, mark);
    const bool synced = archive_.writeAt(0, written.data(), headerSize) && archive_.sync();
    // A mark whose write failed may still be on the disk: later header
    // writes keep it. One is cleared only once that is on the disk.
    if (mark != JournalMark::none || synced) archive_.journalMark_ = mark;
    return synced;
}

bool MergeAccess::flushKeepingLength() const {
    return archive_.flushWith(ArchiveFile::FileEnd::kept);
}

bool MergeAccess::cutBehindIndex() const {
    return archive_.cutBehindIndex();
}

}  // namespace tl2
