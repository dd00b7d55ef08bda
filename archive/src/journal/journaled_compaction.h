// The compaction at the end of a merge, and of a compaction on its own, with
// the journal that makes it recoverable: the compacting record before the
// first move, a progress mark after each window, and the final header and
// index on the disk before the journal may go.
#pragma once

#include <tl2/merge.h>

namespace tl2 {

class ArchiveFile;
class Journal;

// How the compaction keeps its result: with the journal that makes it
// recoverable (the default), or, for measuring what that costs, without it,
// the final sync being asked for on its own.
struct Keeping {
    Journal* journal = nullptr;
    bool syncAtEnd = false;
};

// Packs the archive and writes the index that matches the packed data at
// once, rather than leaving it to the release, which cannot report; the
// observer's compaction hooks run around the moves. With a journal whose
// merging record is written, the archive as it is now must be on the disk
// with its index where its header says. A failure from the compacting record
// on leaves the archive to recovery, which then finishes the compaction.
bool compactKeeping(ArchiveFile& archive, Keeping keeping, MergeObserver& observer);

}  // namespace tl2
