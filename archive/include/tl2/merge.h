// The merge of a patch archive into an installed archive: every entry of the
// patch is copied, with its type, name, language and timestamp, into the
// installed archive, replacing an entry with the same three; then the
// installed archive is flushed, takes the patch's revision and is compacted.
// The patcher and the archive tool share it.
//
// Every library result is checked. The merge stops at the first failure and
// releases what it holds in reverse order. An entry whose copy fails
// (a failed or short read or write, or an entry above 1 GiB, which is
// refused before any writer exists) is never entered: the installed entry of
// that key stays as it was. Entries merged before a failure stay merged; a
// failure before the flush after the last entry leaves the archive
// uncompacted with its old revision, so that the same patch can be applied
// again.
//
// The patch's entries must be stored as they are (compression id 0): an
// entry that names a compression handler fails the merge, whatever handlers
// the ArchiveSystem has.
#pragma once

#include <tl2/archive.h>

#include <cstdint>

namespace tl2 {

// What the caller sees of a merge while it runs. The hooks run on the
// merging thread; they must not call into the two archives.
class MergeObserver {
public:
    // The progress callback and its context that the compaction is given.
    struct CompactionProgress {
        CompressCallback callback;
        void* context;
    };

    // After each entry of the patch has entered the installed archive;
    // merged counts from 1 to total, the patch's number of entries.
    virtual void entryMerged(std::int32_t merged, std::int32_t total) = 0;

    // Right before the compaction; the callback must not be null.
    virtual CompactionProgress compactionStarting() = 0;

    // Right after the compaction, whether it succeeded or not.
    virtual void compactionFinished() = 0;

protected:
    ~MergeObserver() = default;
};

// Merges the patch archive at patchPath into the installed archive at
// installedPath, which must not be open elsewhere. True when every entry was
// merged, the archive flushed, compacted and written back with the patch's
// revision.
bool mergePatchArchive(ArchiveSystem& system, const char* installedPath, const char* patchPath,
                       MergeObserver& observer);

}  // namespace tl2
