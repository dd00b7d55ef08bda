#include <tl2/held.h>
#include <tl2/journal.h>
#include <tl2/merge.h>
#include <tl2/merge_keeping.h>
#include <tl2/new_entry.h>
#include <tl2/platform/system.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "base/exact_io.h"
#include "entries/append_run.h"
#include "file/archive_file.h"
#include "file/merge_access.h"
#include "journal/journal.h"
#include "journal/journaled_compaction.h"
#include "merge/patch_source.h"
#include "merge/read_ahead.h"

namespace tl2 {
namespace {

struct PatchRecord {
    char name[17] = {};  // the 16 name bytes, terminated
    std::uint32_t type = 0;
    std::uint32_t language = 0;
    std::uint64_t timestamp = 0;
    std::uint32_t size = 0;
    std::uint32_t compression = 0;
    std::uint64_t dataOffset = 0;

    explicit PatchRecord(const IndexRecord& record)
        : type(record.type),
          language(fromLanguageKey(record.languageKey)),
          timestamp(record.timestamp),
          size(record.size),
          compression(record.compression),
          dataOffset(record.dataOffset) {
        std::memcpy(name, record.name.data(), textFieldSize);
    }

    // Stored as it is, and small enough for an entry writer.
    bool mergeable() const { return compression == 0 && size <= maxEntrySize; }
};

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

MergeResult failedAtLastOf(MergeFailure failure, const std::vector<IndexRecord>& piece) {
    return piece.empty() ? failedAt(failure) : failedAt(failure, PatchRecord(piece.back()));
}

// Reads the patch's index through once before anything changes. A record
// that breaks a reading rule fails the patch's open, as it fails a patch
// open, wherever it lies; otherwise the first entry the merge could not take
// refuses the patch, so that it leaves the installed archive untouched.
MergeResult checkPatch(PatchSource& patch) {
    MergeResult verdict;
    std::vector<IndexRecord> piece;
    for (std::uint64_t first = 0; first < patch.recordCount(); first += piece.size()) {
        if (!patch.readPiece(first, piece)) return failedAt(MergeFailure::openPatch);
        for (const IndexRecord& record : piece) {
            if (const PatchRecord entry(record); verdict && !entry.mergeable()) {
                verdict = failedAt(MergeFailure::unmergeableEntry, entry);
            }
        }
    }
    return verdict;
}

// True only when all of the entry's bytes went from the patch to writer.
// next: the records behind the entry's, for the read-ahead.
bool copyBytes(ReadAhead& patchData, std::span<const IndexRecord> next, const PatchRecord& record,
               EntryWriter& writer, MergeObserver& observer) {
    for (std::uint32_t copied = 0; copied < record.size;) {
        const std::uint32_t piece = std::min(record.size - copied, copyBufferSize);
        const std::span<const unsigned char> bytes =
            patchData.bytes(next, record.dataOffset + copied, piece);
        std::uint32_t written = 0;
        if (bytes.size() != piece || !writer.write(piece, bytes.data(), &written) ||
            written != piece) {
            return false;
        }
        copied += piece;
        observer.entryCopying(copied, record.size);
    }
    return true;
}

MergeResult mergeEntry(Archive& installed, ReadAhead& patchData, std::span<const IndexRecord> next,
                       const PatchRecord& record, MergeObserver& observer) {
    EntryWriter* rawWriter = nullptr;
    if (!installed.createEntry(record.type, record.name, 0, record.language, &rawWriter)) {
        return failedAt(MergeFailure::copyEntry, record);
    }
    NewEntry entry(rawWriter);
    if (!copyBytes(patchData, next, record, entry.writer(), observer) ||
        !entry.setTimestamp(record.timestamp)) {
        return failedAt(MergeFailure::copyEntry, record);
    }
    if (!entry.commit()) return failedAt(MergeFailure::commitEntry, record);
    return {};
}

// The patch's entries in its index order, a piece of its index at a time,
// committed as one append run.
MergeResult mergeEntries(ArchiveFile& installed, PatchSource& patch, MergeObserver& observer) {
    const auto total = static_cast<std::int32_t>(patch.recordCount());
    const platform::PageBuffer buffer(copyBufferSize);
    if (!buffer) return failedAt(MergeFailure::copyEntry);
    ReadAhead patchData(patch, buffer.bytes());
    // Behind the end: the old index stays in place, so nothing before the
    // end changes but the header, and the compaction takes out the old
    // index with the other gaps, to the same bytes.
    std::uint64_t end = 0;
    if (!MergeAccess(installed).handle().size(&end)) return failedAt(MergeFailure::copyEntry);
    AppendRun run(installed, end);
    if (!run.started()) return failedAt(MergeFailure::copyEntry);
    installed.index().reserveForCommits(patch.recordCount());  // the run holds the index lock
    std::vector<IndexRecord> piece;
    std::int32_t merged = 0;
    for (std::uint64_t first = 0; first < patch.recordCount(); first += piece.size()) {
        if (!patch.readPiece(first, piece)) return failedAt(MergeFailure::readPatch);
        for (std::size_t i = 0; i < piece.size(); ++i) {
            const auto next = std::span<const IndexRecord>(piece).subspan(i + 1);
            const PatchRecord record(piece[i]);
            if (MergeResult entry = mergeEntry(installed, patchData, next, record, observer);
                !entry) {
                return entry;
            }
            observer.entryMerged(++merged, total);
        }
    }
    // What is still gathered ends with the last entry's data.
    if (!run.finish()) return failedAtLastOf(MergeFailure::commitEntry, piece);
    return {};
}

// The installed archive open for editing (a pending journal recovered
// first) and the patch open for the merge, its index checked.
struct OpenArchives {
    Held<Archive> installed;
    ArchiveFile* installedFile = nullptr;
    std::unique_ptr<PatchSource> patch;
};

// One flush after the last entry; the revision follows, so that a run that
// fails before this point leaves the old revision. The patch is closed
// once its entries are in.
MergeResult mergeAndCompact(OpenArchives& archives, Keeping keeping, MergeObserver& observer) {
    ArchiveFile& installed = *archives.installedFile;
    const MergeResult merged = failingAs(MergeFailure::copyEntry, [&] {
        return mergeEntries(installed, *archives.patch, observer);
    });
    if (!merged) return merged;
    const std::uint32_t revision = archives.patch->revision();
    archives.patch.reset();
    if (!installed.flush()) return failedAt(MergeFailure::flush);
    if (!installed.setRevision(revision)) return failedAt(MergeFailure::flush);
    return failingAs(MergeFailure::compact, [&] {
        return compactKeeping(installed, keeping, observer) ? MergeResult{}
                                                            : failedAt(MergeFailure::compact);
    });
}

// The merge that a journal makes recoverable: a failure undoes it, or
// finishes it once the compaction has begun.
MergeResult mergeUnderJournal(const char* installedPath, OpenArchives& archives,
                              MergeObserver& observer) {
    const std::unique_ptr<Journal> journal =
        Journal::begin(installedPath, *archives.installedFile, Journal::Changes::behindTheEnd);
    if (!journal) return failedAt(MergeFailure::journal);

    MergeResult result = mergeAndCompact(archives, {journal.get(), true}, observer);
    if (result && !journal->commit(*archives.installedFile)) result = failedAt(MergeFailure::flush);
    archives.installed.reset();
    archives.patch.reset();
    if (result) return result;
    static_cast<void>(journal->recover());
    return result;
}

MergeResult openArchives(ArchiveSystem& system, const char* installedPath, const char* patchPath,
                         OpenArchives& archives) {
    Archive* rawInstalled = nullptr;
    if (!system.openEdit2(installedPath, &rawInstalled)) {
        return failedAt(MergeFailure::openInstalled);
    }
    archives.installed = Held<Archive>(rawInstalled);
    // Archives of this library's system only: the journal needs the file.
    archives.installedFile = dynamic_cast<ArchiveFile*>(archives.installed.get());
    if (archives.installedFile == nullptr) return failedAt(MergeFailure::openInstalled);
    return failingAs(MergeFailure::openPatch, [&] {
        archives.patch = PatchSource::open(patchPath);
        if (!archives.patch) return failedAt(MergeFailure::openPatch);
        return checkPatch(*archives.patch);
    });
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
        case MergeFailure::journal:
            return "cannot write the journal that makes the merge recoverable; nothing was "
                   "changed";
    }
    return "unknown failure";
}

MergeResult mergePatchArchive(ArchiveSystem& system, const char* installedPath,
                              const char* patchPath, MergeObserver& observer) {
    return mergeKeeping(system, installedPath, patchPath, observer, MergeKeeping::recoverable);
}

MergeResult mergeKeeping(ArchiveSystem& system, const char* installedPath, const char* patchPath,
                         MergeObserver& observer, MergeKeeping keeping) {
    OpenArchives archives;
    if (MergeResult opened = openArchives(system, installedPath, patchPath, archives); !opened) {
        return opened;
    }
    if (keeping == MergeKeeping::recoverable) {
        return mergeUnderJournal(installedPath, archives, observer);
    }
    const bool syncAtEnd = keeping == MergeKeeping::unrecoverableSynced;
    if (syncAtEnd) MergeAccess(*archives.installedFile).handle().writeBehind();
    return mergeAndCompact(archives, {nullptr, syncAtEnd}, observer);
}

}  // namespace tl2
