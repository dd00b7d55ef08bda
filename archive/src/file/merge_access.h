// What the merge needs of an archive file beyond what every layer uses. The
// merge, with its journal, its compaction and their recovery, runs alone on
// the archive and reaches below the header and index that the others see:
// the handle itself, the journal's mark in the header, the compaction in
// windows and the flush in two steps. A friend of ArchiveFile, so that these
// stay off its interface.
#pragma once

#include <tl2/platform/file.h>

#include "file/archive_file.h"

namespace tl2 {

class MergeAccess {
public:
    explicit MergeAccess(ArchiveFile& archive) : archive_(archive) {}

    // For the journal's own transfers on the archive, its size and its
    // write-behind.
    platform::File& handle() const { return *archive_.file_; }

    // Sets or clears the journal's mark (format.h) in the header on the disk
    // and syncs the archive.
    bool setJournalMark(JournalMark mark) const;
    bool journalMarked() const { return archive_.journalMark_ != JournalMark::none; }

    // compress in windows that a crash can redo, each told to hooks unless
    // they are null. Reports its own failure; exceptions of the hooks end it.
    bool compressInWindows(CompressCallback callback, void* context,
                           CompactionWindowHooks* hooks) const {
        return archive_.compressInWindows(callback, context, hooks);
    }

    // flush in two steps, for a merge whose journal still names bytes
    // behind the new index: the header and the index, the file's length
    // kept; then, once they are on the disk, the cut behind the index.
    bool flushKeepingLength() const;
    bool cutBehindIndex() const;

private:
    ArchiveFile& archive_;
};

}  // namespace tl2
