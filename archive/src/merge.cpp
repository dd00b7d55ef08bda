#include <tl2/held.h>
#include <tl2/merge.h>
#include <tl2/merge_recovery.h>
#include <tl2/platform/system.h>

#include <cstring>
#include <utility>

#include "archive_file.h"
#include "entry_writer_end.h"
#include "exact_io.h"
#include "merge_side_file.h"
#include "merge_without_recovery.h"

namespace tl2 {
namespace {

// A writer whose entry enters the archive only through commit: on every
// other path it is abandoned, so a failed copy never replaces an entry.
class PendingEntry {
public:
    explicit PendingEntry(EntryWriter* writer) : writer_(writer) {}
    ~PendingEntry() {
        if (writer_ != nullptr) abandonEntryWriter(writer_);
    }
    PendingEntry(const PendingEntry&) = delete;
    PendingEntry& operator=(const PendingEntry&) = delete;

    EntryWriter& operator*() const { return *writer_; }
    EntryWriter* operator->() const { return writer_; }

    // Its last drop enters the entry; true when it did.
    bool commit() { return commitEntryWriter(std::exchange(writer_, nullptr)); }

private:
    EntryWriter* writer_;
};

struct PatchRecord {
    char name[17] = {};  // the 16 name bytes, terminated
    std::uint32_t type = 0;
    std::uint32_t language = 0;
    std::uint64_t timestamp = 0;
    std::uint32_t size = 0;
    std::uint32_t compression = 0;

    // Stored as it is, and small enough for an entry writer.
    bool mergeable() const { return compression == 0 && size <= maxEntrySize; }
};

bool readRecord(IndexIterator& iterator, PatchRecord& record) {
    return iterator.getName(record.name) && iterator.getType(&record.type) &&
           iterator.getLanguage(&record.language) && iterator.getTimestamp(&record.timestamp) &&
           iterator.getSize(&record.size) && iterator.getCompression(&record.compression);
}

MergeResult failedAt(MergeFailure failure) {
    MergeResult result;
    result.failure = failure;
    return result;
}

// Runs a step of the merge; an exception inside it (an allocation that
// failed, a hook that threw) fails the merge at that step like a false result
// would, so that the caller's recovery still runs.
template <class Step>
MergeResult failingAs(MergeFailure failure, Step&& step) noexcept {
    try {
        return step();
    } catch (...) {
        return failedAt(failure);
    }
}

MergeResult failedAt(MergeFailure failure, const PatchRecord& record) {
    MergeResult result = failedAt(failure);
    std::memcpy(result.entryName, record.name, sizeof result.entryName);
    result.entryType = record.type;
    result.entryLanguage = record.language;
    return result;
}

Held<IndexIterator> iterate(Archive& archive) {
    IndexIterator* raw = nullptr;
    if (!archive.createIndexIterator(&raw)) return nullptr;
    return Held<IndexIterator>(raw);
}

// Walks the patch once before anything changes: counts its entries and
// refuses a patch that holds an entry the merge could not take, so that
// such a patch leaves the installed archive untouched.
MergeResult checkPatch(Archive& patch, std::int32_t* total) {
    const Held<IndexIterator> iterator = iterate(patch);
    if (!iterator) return failedAt(MergeFailure::readPatch);
    *total = 0;
    while (!iterator->eof()) {
        PatchRecord record;
        if (!readRecord(*iterator, record)) return failedAt(MergeFailure::readPatch);
        if (!record.mergeable()) return failedAt(MergeFailure::unmergeableEntry, record);
        if (!iterator->move(1)) return failedAt(MergeFailure::readPatch);
        ++*total;
    }
    return {};
}

// True only when exactly size bytes went from reader to writer.
bool copyBytes(EntryReader& reader, EntryWriter& writer, void* buffer, std::uint32_t size,
               MergeObserver& observer) {
    std::uint64_t copied = 0;
    for (;;) {
        std::uint32_t got = 0;
        if (!reader.read(copyBufferSize, buffer, &got)) return false;
        if (got == 0) return copied == size;
        std::uint32_t written = 0;
        if (!writer.write(got, buffer, &written) || written != got) return false;
        copied += got;
        if (copied > size) return false;
        observer.entryCopying(copied, size);
    }
}

MergeResult mergeEntry(Archive& installed, IndexIterator& iterator, void* buffer,
                       MergeObserver& observer) {
    PatchRecord record;
    if (!readRecord(iterator, record)) return failedAt(MergeFailure::readPatch);
    EntryReader* rawReader = nullptr;
    if (!iterator.open(&rawReader)) return failedAt(MergeFailure::copyEntry, record);
    const Held<EntryReader> reader(rawReader);
    EntryWriter* rawWriter = nullptr;
    if (!installed.createEntry(record.type, record.name, 0, record.language, &rawWriter)) {
        return failedAt(MergeFailure::copyEntry, record);
    }
    PendingEntry writer(rawWriter);
    // The timestamp goes last: a write stamps the current time.
    if (!copyBytes(*reader, *writer, buffer, record.size, observer) ||
        !writer->setTimestamp(static_cast<std::uint32_t>(record.timestamp),
                              static_cast<std::uint32_t>(record.timestamp >> 32))) {
        return failedAt(MergeFailure::copyEntry, record);
    }
    if (!writer.commit()) return failedAt(MergeFailure::commitEntry, record);
    return {};
}

MergeResult mergeEntries(Archive& installed, Archive& patch, MergeObserver& observer) {
    std::int32_t total = 0;
    if (MergeResult checked = checkPatch(patch, &total); !checked) return checked;
    const Held<IndexIterator> iterator = iterate(patch);
    if (!iterator) return failedAt(MergeFailure::readPatch);
    const platform::PageBuffer buffer(copyBufferSize);
    if (!buffer) return failedAt(MergeFailure::copyEntry);
    for (std::int32_t merged = 1; !iterator->eof(); ++merged) {
        if (MergeResult entry = mergeEntry(installed, *iterator, buffer.data(), observer); !entry) {
            return entry;
        }
        if (!iterator->move(1)) return failedAt(MergeFailure::readPatch);
        observer.entryMerged(merged, total);
    }
    return {};
}

// How a merge keeps its result: with the side file that makes it
// recoverable (the default), or, for measuring what that costs, without it,
// the final sync being asked for on its own.
struct Keeping {
    MergeSideFile* sideFile = nullptr;
    bool syncAtEnd = false;
};

// Packs the installed archive and writes the index that matches the packed
// data at once, rather than leaving it to the release, which cannot report.
// From the compacting record on, recovery finishes the merge; the archive
// is on the disk before its side file goes.
bool compact(ArchiveFile& installed, Keeping keeping, MergeObserver& observer) {
    if (keeping.sideFile != nullptr && !keeping.sideFile->startCompaction(installed)) {
        return false;
    }
    const MergeObserver::CompactionProgress progress = observer.compactionStarting();
    const bool compacted = installed.compressInWindows(
        progress.callback, progress.context,
        keeping.sideFile != nullptr ? &keeping.sideFile->marks() : nullptr);
    observer.compactionFinished();
    return compacted && installed.flush() && (!keeping.syncAtEnd || installed.sync());
}

// One flush after the last entry; the revision follows, so that a run that
// fails before this point leaves the old revision.
MergeResult mergeAndCompact(ArchiveFile& installed, Archive& patch, Keeping keeping,
                            MergeObserver& observer) {
    const MergeResult merged = failingAs(MergeFailure::copyEntry, [&] {
        return mergeEntries(installed, patch, observer);
    });
    if (!merged) return merged;
    if (!installed.flush()) return failedAt(MergeFailure::flush);
    std::uint32_t revision = 0;
    if (!patch.getRevision(&revision)) return failedAt(MergeFailure::readPatch);
    if (!installed.setRevision(revision)) return failedAt(MergeFailure::flush);
    return failingAs(MergeFailure::compact, [&] {
        return compact(installed, keeping, observer) ? MergeResult{}
                                                     : failedAt(MergeFailure::compact);
    });
}

// Null also when an allocation fails; nothing is left behind then.
std::unique_ptr<MergeSideFile> createSideFile(const char* installedPath,
                                              ArchiveFile& installed) noexcept {
    try {
        return MergeSideFile::create(installedPath, installed);
    } catch (...) {
        return nullptr;
    }
}

// The installed archive open for editing (a pending side file recovered
// first) and the patch open as a patch.
struct OpenArchives {
    Held<Archive> installed;
    Held<Archive> patch;
    ArchiveFile* installedFile = nullptr;
};

MergeResult openArchives(ArchiveSystem& system, const char* installedPath, const char* patchPath,
                         OpenArchives& archives) {
    Archive* rawInstalled = nullptr;
    if (!system.openEdit2(installedPath, &rawInstalled)) {
        return failedAt(MergeFailure::openInstalled);
    }
    archives.installed = Held<Archive>(rawInstalled);
    Archive* rawPatch = nullptr;
    if (!system.openPatch(patchPath, &rawPatch)) return failedAt(MergeFailure::openPatch);
    archives.patch = Held<Archive>(rawPatch);
    // Archives of this library's system only: the side file needs the file.
    archives.installedFile = dynamic_cast<ArchiveFile*>(archives.installed.get());
    if (archives.installedFile == nullptr) return failedAt(MergeFailure::openInstalled);
    return {};
}

}  // namespace

const char* describeMergeFailure(MergeFailure failure) {
    switch (failure) {
        case MergeFailure::none:
            return "";
        case MergeFailure::openInstalled:
            return "cannot open the installed archive for editing";
        case MergeFailure::openPatch:
            return "cannot open the patch archive";
        case MergeFailure::readPatch:
            return "cannot read the patch archive's index";
        case MergeFailure::unmergeableEntry:
            return "the patch holds an entry that cannot be merged (compressed, or larger than "
                   "1 GiB); nothing was changed";
        case MergeFailure::copyEntry:
            return "an entry could not be copied";
        case MergeFailure::commitEntry:
            return "an entry could not be entered into the installed archive";
        case MergeFailure::flush:
            return "cannot write the installed archive's header and index";
        case MergeFailure::compact:
            return "cannot compact the installed archive";
        case MergeFailure::sideFile:
            return "cannot write the side file that makes the merge recoverable; nothing was "
                   "changed";
    }
    return "unknown failure";
}

MergeResult mergePatchArchive(ArchiveSystem& system, const char* installedPath,
                              const char* patchPath, MergeObserver& observer) {
    OpenArchives archives;
    if (MergeResult opened = openArchives(system, installedPath, patchPath, archives); !opened) {
        return opened;
    }
    const std::unique_ptr<MergeSideFile> sideFile =
        createSideFile(installedPath, *archives.installedFile);
    if (!sideFile) return failedAt(MergeFailure::sideFile);

    const MergeResult result = mergeAndCompact(*archives.installedFile, *archives.patch,
                                               {sideFile.get(), true}, observer);
    archives.installed.reset();
    archives.patch.reset();
    if (result) {
        // The archive is final and on the disk; a side file that cannot go
        // would only be finished again, to the same bytes, by the next open.
        static_cast<void>(sideFile->remove());
        return result;
    }
    // Undone or finished at once where the disk allows; otherwise the side
    // file stays for the next edit open.
    sideFile->close();
    static_cast<void>(recoverPendingMerge(installedPath));
    return result;
}

MergeResult mergeWithoutRecovery(ArchiveSystem& system, const char* installedPath,
                                 const char* patchPath, MergeObserver& observer, bool syncAtEnd) {
    OpenArchives archives;
    if (MergeResult opened = openArchives(system, installedPath, patchPath, archives); !opened) {
        return opened;
    }
    return mergeAndCompact(*archives.installedFile, *archives.patch, {nullptr, syncAtEnd},
                           observer);
}

}  // namespace tl2
