// The merge of a patch archive into an installed archive: every entry of the
// patch is copied, with its type, name, language and timestamp, into the
// installed archive, replacing an entry with the same three; then the
// installed archive is flushed, takes the patch's revision and is compacted.
// The patcher and the archive tool share it.
//
// Every library result is checked, and the result names the step that
// failed. Before anything changes, the patch is walked once and every entry
// checked: its entries must be stored as they are (compression id 0; one that
// names a compression handler is refused, whatever handlers the ArchiveSystem
// has) and hold at most maxEntrySize bytes, so that such a patch is refused
// with the installed archive untouched. Then the merge stops at the first
// failure and releases what it holds in reverse order. No exception leaves
// the merge: one inside a step (an allocation that failed, an observer's hook
// that threw) fails the merge at that step. An entry whose copy
// fails (a failed or short read or write) is never entered: the installed
// entry of that key stays as it was. A journal makes the merge
// recoverable (tl2/journal.h): a failure undoes the whole merge, or, once
// the compaction has begun, finishes it, where the disk allows; a pending
// journal is recovered by the merge's own edit open first.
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

    // During an entry's copy, after each transfer: copied of size bytes have
    // gone over. An entry of hundreds of MiB is copied in many transfers, so
    // a caller can keep its windows responsive here.
    virtual void entryCopying(std::uint64_t copied, std::uint64_t size) = 0;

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

// The step at which a merge stopped.
enum class MergeFailure {
    none,
    openInstalled,     // the installed archive cannot be opened for editing
    openPatch,         // the patch archive cannot be opened
    readPatch,         // a piece of the patch's index could not be read again as the
                       // merge went (each was read and checked before anything changed)
    unmergeableEntry,  // an entry names a compression handler or is too large;
                       // found before anything changed
    copyEntry,         // an entry's bytes could not be read or written
    commitEntry,       // an entry could not be entered into the installed archive
    flush,             // the installed archive's header and index could not be written
    compact,           // the compaction, or the flush behind it, failed
    journal,           // the journal that makes the merge recoverable could not be
                       // written (tl2/journal.h); found before anything changed
};

struct MergeResult {
    MergeFailure failure = MergeFailure::none;
    // The entry of unmergeableEntry, copyEntry and commitEntry: its name
    // (terminated), type and language; zero otherwise.
    char entryName[17] = {};
    std::uint32_t entryType = 0;
    std::uint32_t entryLanguage = 0;

    explicit operator bool() const { return failure == MergeFailure::none; }
};

// What failed, in words for a message: "cannot open the installed archive for
// editing", ...; "" for none.
const char* describeMergeFailure(MergeFailure failure);

// Merges the patch archive at patchPath into the installed archive at
// installedPath, which must not be open elsewhere. Succeeds when every entry
// was merged, the archive flushed, compacted and written back with the
// patch's revision.
MergeResult mergePatchArchive(ArchiveSystem& system, const char* installedPath,
                              const char* patchPath, MergeObserver& observer);

}  // namespace tl2
