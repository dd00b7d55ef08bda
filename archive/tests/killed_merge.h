// The files a merge leaves when it is killed: the merge of a patch into an
// installed archive, recorded, and the archive and its journal rebuilt as a
// kill after each change leaves them.
#pragma once

#include <tl2/archive.h>

#include <string>
#include <vector>

#include "archive_builder.h"

namespace tl2::test {

struct KilledMerge {
    Bytes archive;
    Bytes journal;
};

struct KilledMerges {
    Bytes before;  // the installed archive before the merge
    Bytes after;   // and after a clean merge
    // After each change that left a journal: still merging (the journal
    // holds only its merging record), then compacting.
    std::vector<KilledMerge> merging;
    std::vector<KilledMerge> compacting;
};

// Merges patch into installed at installedPath (patchPath for the patch's
// file), killed after every change in turn.
KilledMerges killedMerges(ArchiveSystem& system, const ArchiveBuilder& installed,
                          const ArchiveBuilder& patch, const std::string& installedPath,
                          const std::string& patchPath);

// The length of the journal's first record, its merging record, framing
// included.
std::size_t mergingRecordLength(const Bytes& journal);

}  // namespace tl2::test
