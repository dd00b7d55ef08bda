#include <tl2/held.h>
#include <tl2/merge.h>
#include <tl2/platform/system.h>

#include <memory>

#include "entry_writer_abandon.h"

namespace tl2 {
namespace {

constexpr std::uint32_t transferSize = 65536;
// The most an entry writer can hold; a larger patch entry is refused before
// any writer exists.
constexpr std::uint32_t entryLimit = 1u << 30;

// The 64 KiB transfer buffer, as committed pages.
class TransferBuffer {
public:
    TransferBuffer() : pages_(platform::allocatePages(transferSize)) {}
    ~TransferBuffer() {
        if (pages_ != nullptr) platform::freePages(pages_, transferSize);
    }
    TransferBuffer(const TransferBuffer&) = delete;
    TransferBuffer& operator=(const TransferBuffer&) = delete;

    void* data() const { return pages_; }

private:
    void* pages_;
};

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

    // Its last drop enters the entry; a failure of that shows at the next flush.
    void commit() {
        writer_->drop();
        writer_ = nullptr;
    }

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
};

bool readRecord(IndexIterator& iterator, PatchRecord& record) {
    return iterator.getName(record.name) && iterator.getType(&record.type) &&
           iterator.getLanguage(&record.language) && iterator.getTimestamp(&record.timestamp) &&
           iterator.getSize(&record.size) && iterator.getCompression(&record.compression);
}

// True only when exactly size bytes went from reader to writer.
bool copyBytes(EntryReader& reader, EntryWriter& writer, void* buffer, std::uint32_t size) {
    std::uint64_t copied = 0;
    for (;;) {
        std::uint32_t got = 0;
        if (!reader.read(transferSize, buffer, &got)) return false;
        if (got == 0) return copied == size;
        std::uint32_t written = 0;
        if (!writer.write(got, buffer, &written) || written != got) return false;
        copied += got;
        if (copied > size) return false;
    }
}

bool mergeEntry(Archive& installed, IndexIterator& iterator, void* buffer) {
    PatchRecord record;
    if (!readRecord(iterator, record)) return false;
    if (record.compression != 0 || record.size > entryLimit) return false;
    EntryReader* rawReader = nullptr;
    if (!iterator.open(&rawReader)) return false;
    const Held<EntryReader> reader(rawReader);
    EntryWriter* rawWriter = nullptr;
    if (!installed.createEntry(record.type, record.name, 0, record.language, &rawWriter)) {
        return false;
    }
    PendingEntry writer(rawWriter);
    // The timestamp goes last: a write stamps the current time.
    if (!copyBytes(*reader, *writer, buffer, record.size) ||
        !writer->setTimestamp(static_cast<std::uint32_t>(record.timestamp),
                              static_cast<std::uint32_t>(record.timestamp >> 32))) {
        return false;
    }
    writer.commit();
    return true;
}

// The number of entries of the archive, counted with an iterator of its own.
bool countEntries(Archive& archive, std::int32_t* count) {
    IndexIterator* raw = nullptr;
    if (!archive.createIndexIterator(&raw)) return false;
    const Held<IndexIterator> iterator(raw);
    *count = 0;
    while (!iterator->eof()) {
        if (!iterator->move(1)) return false;
        ++*count;
    }
    return true;
}

bool mergeEntries(Archive& installed, Archive& patch, MergeObserver& observer) {
    std::int32_t total = 0;
    if (!countEntries(patch, &total)) return false;
    IndexIterator* raw = nullptr;
    if (!patch.createIndexIterator(&raw)) return false;
    const Held<IndexIterator> iterator(raw);
    const TransferBuffer buffer;
    if (buffer.data() == nullptr) return false;
    for (std::int32_t merged = 1; !iterator->eof(); ++merged) {
        if (!mergeEntry(installed, *iterator, buffer.data()) || !iterator->move(1)) return false;
        observer.entryMerged(merged, total);
    }
    return true;
}

// Packs the installed archive and writes the index that matches the packed
// data at once, rather than leaving it to the release, which cannot report.
bool compact(Archive& installed, MergeObserver& observer) {
    const MergeObserver::CompactionProgress progress = observer.compactionStarting();
    const bool compacted = installed.compress(progress.callback, progress.context);
    observer.compactionFinished();
    return compacted && installed.flush();
}

}  // namespace

bool mergePatchArchive(ArchiveSystem& system, const char* installedPath, const char* patchPath,
                       MergeObserver& observer) {
    Archive* rawInstalled = nullptr;
    if (!system.openEdit2(installedPath, &rawInstalled)) return false;
    Held<Archive> installed(rawInstalled);
    Archive* rawPatch = nullptr;
    if (!system.openPatch(patchPath, &rawPatch)) return false;
    Held<Archive> patch(rawPatch);

    // One flush after the last entry; the revision follows, so that a run
    // that fails before this point leaves the old revision.
    std::uint32_t revision = 0;
    if (!mergeEntries(*installed, *patch, observer) || !installed->flush() ||
        !patch->getRevision(&revision) || !installed->setRevision(revision) ||
        !compact(*installed, observer)) {
        return false;
    }
    installed.reset();
    patch.reset();
    return true;
}

}  // namespace tl2
