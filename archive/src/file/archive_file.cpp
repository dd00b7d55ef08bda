#include "file/archive_file.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

#include "base/exact_io.h"
#include "base/interface_guard.h"
#include "format/header_index_reader.h"
#include "format/header_index_writer.h"
#include "format/index_validation.h"

namespace tl2 {
namespace {

bool precedesInIndex(const IndexRecord& a, const IndexRecord& b) {
    return compareRecords(a, b, LanguageMaskExact) < 0;
}

// A zero-filled record with just the fields the index order compares.
IndexRecord recordKey(const TextField& name, std::uint32_t type, std::uint32_t key) {
    IndexRecord record;
    record.name = name;
    record.type = type;
    record.languageKey = key;
    return record;
}

// Only its journal can take an archive out of the middle of a change; the
// open that refuses one says so.
void explainRefusal(const FirstProblem& problem) {
    if (problem.problem() && problem.problem()->rule == StructureRule::changeUnderWay) {
        platform::debugOutput(
            "open: the archive is in the middle of a merge, edit or compaction; only its journal "
            "(the archive's path plus .tl2-journal) can finish or undo it.\n");
    }
}

}  // namespace

ArchiveFile::ArchiveFile(ArchiveSystemImpl& system, std::unique_ptr<platform::File> file,
                         bool editing)
    : system_(system), file_(std::move(file)), editing_(editing) {
    if (editing_) {
        indexLock_.emplace();
    }
}

std::unique_ptr<ArchiveFile> ArchiveFile::open(ArchiveSystemImpl& system,
                                               std::unique_ptr<platform::File> file, bool editing) {
    std::unique_ptr<ArchiveFile> archive(new ArchiveFile(system, std::move(file), editing));
    if (!archive->load()) {
        return nullptr;
    }
    return archive;
}

ArchiveFile::~ArchiveFile() {
    if (editing_ && loaded_ && !flushesRefused_) {
        flush();  // reports its own failure; a destructor has no one to tell
    }
}

bool ArchiveFile::load() {
    ScopedHeaderLock headerLock(*this);
    // No other thread sees the archive yet: the open's transfers go under
    // one hold of the I/O lock.
    std::lock_guard io(ioLock_);
    ArchiveStart start;
    FirstProblem problem;
    if (readArchiveStart(*file_, start, problem) != StartRead::read) {
        return false;
    }
    if (!start.indexReadable) {
        explainRefusal(problem);
        return false;
    }
    header_ = start.header;
    loaded_ = loadIndex(start);
    return loaded_;
}

bool ArchiveFile::loadIndex(const ArchiveStart& start) {
    // For editing the index keeps room for a quarter more records, so that
    // commits of that many new entries (a merge) never copy the index to
    // grow it; pages not written take no memory.
    const std::uint64_t count = start.recordCount;
    const std::uint64_t capacity = editing_ ? std::min(count + count / 4, maxRecordCount) : count;
    FirstProblem problem;
    try {
        if (!readIndex(*file_, start, capacity, records_, &problem)) {
            return false;
        }
        if (editing_) {
            checkEditingRules(records_, problem);
        }
        return !problem.found();
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
}

void ArchiveFile::hold() {
    guardedVoid("hold", [this] { references_.add(); });
}

void ArchiveFile::drop() {
    guardedVoid("drop", [this] {
        if (references_.release()) {
            delete this;
        }
    });
}

void ArchiveFile::acquireHeaderLock() {
    std::lock_guard guard(headerLockMutex_);
    if (headerLockCount_ == 0) {
        // Not waiting, and not checked: when another handle holds the range,
        // our own transfers of the first 64 bytes fail and say so. The count
        // rises only afterwards, so that a throw here leaves it as it was.
        static_cast<void>(file_->lockRange(0, headerSize));
    }
    ++headerLockCount_;
}

void ArchiveFile::releaseHeaderLock() {
    std::lock_guard guard(headerLockMutex_);
    if (--headerLockCount_ == 0) {
        static_cast<void>(file_->unlockRange(0, headerSize));
    }
}

void ArchiveFile::enterIndexLock() {
    if (indexLock_) {
        indexLock_->lock();
    }
}

void ArchiveFile::leaveIndexLock() {
    if (indexLock_) {
        indexLock_->unlock();
    }
}

bool ArchiveFile::readHeader(HeaderBytes& bytes) {
    if (!readAt(0, bytes.data(), headerSize)) return false;
    if (journalMarked() && hasJournalMark(bytes)) bytes = withJournalMark(bytes, JournalMark::none);
    return true;
}

bool ArchiveFile::writeHeader(const HeaderBytes& bytes) {
    const HeaderBytes written = withJournalMark(bytes, journalMark_);
    return writeAt(0, written.data(), headerSize);
}

bool ArchiveFile::setJournalMark(JournalMark mark) {
    ScopedHeaderLock headerLock(*this);
    HeaderBytes onDisk;
    if (!readHeader(onDisk)) return false;
    const HeaderBytes written = withJournalMark(onDisk, mark);
    const bool synced = writeAt(0, written.data(), headerSize) && sync();
    // A mark whose write failed may still be on the disk: later header
    // writes keep it. One is cleared only once that is on the disk.
    if (mark != JournalMark::none || synced) journalMark_ = mark;
    return synced;
}

bool ArchiveFile::readAt(std::uint64_t offset, void* buffer, std::uint32_t count) {
    std::lock_guard io(ioLock_);
    return readExact(*file_, offset, buffer, count);
}

bool ArchiveFile::writeAt(std::uint64_t offset, const void* buffer, std::uint32_t count) {
    std::lock_guard io(ioLock_);
    return writeExact(*file_, offset, buffer, count);
}

bool ArchiveFile::readSomeAt(std::uint64_t offset, void* buffer, std::uint32_t count,
                             std::uint32_t* got) {
    std::lock_guard io(ioLock_);
    return file_->readAt(offset, buffer, count, got);
}

bool ArchiveFile::sync() {
    std::lock_guard io(ioLock_);
    return file_->sync();
}

bool ArchiveFile::cutFileAt(std::uint64_t size) {
    std::lock_guard io(ioLock_);
    return file_->setEndOfFile(size);
}

std::int32_t ArchiveFile::bisect(const IndexRecord& probe, std::uint32_t mask) const {
    const auto count = static_cast<std::int32_t>(records_.size());
    std::int32_t low = 0;
    std::int32_t high = count;
    while (low != high) {
        const std::int32_t middle = low + (high - low) / 2;
        const std::int32_t order = compareRecords(probe, records_[middle], mask);
        if (order == 0) {
            return middle;
        }
        if (order < 0) {
            high = middle;
        } else {
            low = middle + 1;
        }
    }
    return count;
}

void ArchiveFile::foldPending() {
    ScopedIndexLock indexLock(*this);
    if (pending_.empty()) {
        return;
    }
    // Of a key committed more than once, the last commit stays. Records
    // committed in index order (a merge's) need no sorting.
    if (!std::is_sorted(pending_.begin(), pending_.end(), precedesInIndex)) {
        std::stable_sort(pending_.begin(), pending_.end(), precedesInIndex);
    }
    const auto sameKey = [](const IndexRecord& a, const IndexRecord& b) {
        return compareRecords(a, b, LanguageMaskExact) == 0;
    };
    const auto kept = std::unique(pending_.rbegin(), pending_.rend(), sameKey);
    pending_.erase(pending_.begin(), kept.base());

    // Merged from the back into room reserved by the commits: no allocation,
    // and no key of pending_ is in records_.
    auto sorted = records_.end();
    records_.resize(records_.size() + pending_.size());
    auto target = records_.end();
    auto added = pending_.end();
    while (added != pending_.begin()) {
        if (sorted != records_.begin() && precedesInIndex(*(added - 1), *(sorted - 1))) {
            *--target = *--sorted;
        } else {
            *--target = *--added;
        }
    }
    // Many records at once (a merge's) leave a large array behind; its memory
    // goes back rather than staying beside the index for the compaction.
    pending_ = std::vector<IndexRecord>();
}

void ArchiveFile::reserveIndex(std::size_t capacity) {
    records_.reserve(capacity);
    platform::adviseLargePages(records_.data(), records_.capacity() * sizeof(IndexRecord));
}

const std::vector<IndexRecord>& ArchiveFile::records() {
    foldPending();
    return records_;
}

std::int32_t ArchiveFile::findRecord(std::uint32_t type, const TextField& name, std::uint32_t key,
                                     std::uint32_t mask) {
    ScopedIndexLock indexLock(*this);
    foldPending();
    return bisect(recordKey(name, type, key), mask);
}

std::int32_t ArchiveFile::locate(const IndexRecord& probe) {
    const std::ptrdiff_t count = std::ssize(records_);
    const std::ptrdiff_t hint = std::min<std::ptrdiff_t>(searchHint_, count);
    // Records before low precede probe; records from high on do not. Steps
    // that double from the hint bound the place, a bisection finds it.
    std::ptrdiff_t low = 0;
    std::ptrdiff_t high = count;
    if (hint < count && precedesInIndex(records_[hint], probe)) {
        low = hint + 1;
        for (std::ptrdiff_t step = 1; hint + step < count; step *= 2) {
            if (!precedesInIndex(records_[hint + step], probe)) {
                high = hint + step;
                break;
            }
            low = hint + step + 1;
        }
    } else {
        high = hint;
        for (std::ptrdiff_t step = 1; hint - step >= 0; step *= 2) {
            if (precedesInIndex(records_[hint - step], probe)) {
                low = hint - step + 1;
                break;
            }
            high = hint - step;
        }
    }
    const auto place =
        std::lower_bound(records_.begin() + low, records_.begin() + high, probe, precedesInIndex);
    searchHint_ = static_cast<std::int32_t>(place - records_.begin());
    if (place == records_.end() || compareRecords(*place, probe, LanguageMaskExact) != 0) {
        return -1;
    }
    return searchHint_;
}

ArchiveFile::RecordSlot ArchiveFile::reserveRecordSlot(const TextField& name, std::uint32_t type,
                                                       std::uint32_t key) {
    // A long run of new keys joins the index in batches, so that the records
    // waiting to join stay a small share of the index: each batch costs one
    // pass over the index, a few record moves per new record in all.
    if (pending_.size() >= std::max<std::size_t>(recordsPerIndexPiece, records_.size() / 32)) {
        foldPending();
    }
    RecordSlot slot{recordKey(name, type, key), -1};
    slot.replaced = locate(slot.key);
    if (slot.replaced >= 0) {
        return slot;  // a replacement takes the place of its record
    }
    if (records_.size() + pending_.size() >= maxRecordCount) {
        foldPending();  // repeated keys may still make room
        if (records_.size() >= maxRecordCount) {
            throw std::length_error("index full");
        }
        slot.replaced = locate(slot.key);  // the key may have been waiting to join
        if (slot.replaced >= 0) {
            return slot;
        }
    }
    // Geometric growth: n inserts copy the index O(log n) times, not n times.
    const auto grown = [](const std::vector<IndexRecord>& records, std::size_t needed) {
        const std::size_t doubled = std::max<std::size_t>(2 * records.capacity(), 16);
        return std::min<std::size_t>(std::max(doubled, needed), maxRecordCount);
    };
    if (pending_.size() + 1 > pending_.capacity()) {
        pending_.reserve(grown(pending_, pending_.size() + 1));
    }
    if (records_.size() + pending_.size() + 1 > records_.capacity()) {
        reserveIndex(grown(records_, records_.size() + pending_.size() + 1));
    }
    return slot;
}

void ArchiveFile::reserveForCommits(std::size_t count) {
    ScopedIndexLock indexLock(*this);
    const std::size_t room = std::min<std::size_t>(pending_.size() + count, maxRecordCount);
    try {
        pending_.reserve(room);
        // Filled record by record as the run goes: in large pages where the
        // system has them, a fault per large page instead of per page.
        platform::adviseLargePages(pending_.data(), pending_.capacity() * sizeof(IndexRecord));
    } catch (const std::bad_alloc&) {
        // Commits make room as they go.
    }
}

IndexRecord& ArchiveFile::insertRecord(const RecordSlot& slot, std::uint64_t newIndexOffset) {
    IndexRecord& record =
        slot.replaced >= 0 ? records_[slot.replaced] : pending_.emplace_back(slot.key);
    header_.indexOffset = newIndexOffset;
    changed_ = true;
    return record;
}

void ArchiveFile::moveRecords(std::int32_t to, std::int32_t from, std::int32_t count) {
    if (count <= 0) {
        return;
    }
    foldPending();
    const auto first = records_.begin() + from;
    const auto last = first + count;
    const auto target = records_.begin() + to;
    if (to < from) {
        std::copy(first, last, target);
    } else {
        std::copy_backward(first, last, target + count);
    }
}

void ArchiveFile::removeRecord(std::int32_t position) {
    moveRecords(position, position + 1, recordCount() - position - 1);
    records_.pop_back();
}

// The writer's transfers on this archive's handle, each under the I/O lock,
// so that readers of entries go on between the pieces of the index.
class ArchiveFile::TransferOutput final : public ArchiveOutput {
public:
    explicit TransferOutput(ArchiveFile& archive) : archive_(archive) {}
    bool writeAt(std::uint64_t offset, const void* bytes, std::uint32_t count) override {
        return archive_.writeAt(offset, bytes, count);
    }
    bool setEndOfFile(std::uint64_t size) override { return archive_.cutFileAt(size); }

private:
    ArchiveFile& archive_;
};

bool ArchiveFile::writeHeaderAndIndex(FileEnd end) {
    ScopedHeaderLock headerLock(*this);
    ScopedIndexLock indexLock(*this);
    foldPending();
    const HeaderBytes header = withJournalMark(encodeHeader(header_), journalMark_);
    TransferOutput output(*this);
    return tl2::writeHeaderAndIndex(output, changed_ ? &header : nullptr, header_.indexOffset,
                                    records_) &&
           (end == FileEnd::kept || cutBehindIndex());
}

bool ArchiveFile::cutBehindIndex() {
    ScopedHeaderLock headerLock(*this);
    ScopedIndexLock indexLock(*this);
    foldPending();
    TransferOutput output(*this);
    return tl2::cutBehindIndex(output, header_.indexOffset, records_.size());
}

bool ArchiveFile::flush() {
    return flushWith(FileEnd::cut);
}

bool ArchiveFile::flushKeepingLength() {
    return flushWith(FileEnd::kept);
}

bool ArchiveFile::flushWith(FileEnd end) {
    return guarded("flush", [&] {
        // A failed commit is reported once, by the flush that follows it; the
        // index it writes also repairs what the commit's data overwrote.
        const bool written = !flushesRefused_ && writeHeaderAndIndex(end);
        const bool entryLost = entryLost_.exchange(false);
        if (written && !entryLost) {
            return true;
        }
        // The in-memory header and index stay as they are: a later flush
        // can write them.
        reportFault("flush");
        return false;
    });
}

bool ArchiveFile::getRevision(std::uint32_t* revision) {
    return guarded("getRevision", [&] {
        ScopedIndexLock indexLock(*this);
        *notNull(revision) = header_.revision;
        return true;
    });
}

bool ArchiveFile::getFlags(std::uint32_t* flags) {
    return guarded("getFlags", [&] {
        ScopedIndexLock indexLock(*this);
        *notNull(flags) = header_.flags;
        return true;
    });
}

bool ArchiveFile::getApplicationID(char* applicationID16) {
    return guarded("getApplicationID", [&] {
        ScopedIndexLock indexLock(*this);
        std::memcpy(notNull(applicationID16), header_.applicationID.data(), textFieldSize);
        return true;
    });
}

bool ArchiveFile::getBaseRevision(std::uint32_t* baseRevision) {
    return guarded("getBaseRevision", [&] {
        ScopedIndexLock indexLock(*this);
        *notNull(baseRevision) = header_.baseRevision;
        return true;
    });
}

bool ArchiveFile::setFlags(std::uint32_t flags) {
    return guarded("setFlags", [&] {
        ScopedIndexLock indexLock(*this);
        header_.flags = flags;
        changed_ = true;
        return true;
    });
}

bool ArchiveFile::setApplicationID(const char* applicationID) {
    return guarded("setApplicationID", [&] {
        const TextField field = toTextField(notNull(applicationID));
        ScopedIndexLock indexLock(*this);
        header_.applicationID = field;
        changed_ = true;
        return true;
    });
}

bool ArchiveFile::setRevision(std::uint32_t revision) {
    return guarded("setRevision", [&] {
        ScopedIndexLock indexLock(*this);
        header_.revision = revision;
        changed_ = true;
        return true;
    });
}

bool ArchiveFile::setBaseRevision(std::uint32_t baseRevision) {
    return guarded("setBaseRevision", [&] {
        ScopedIndexLock indexLock(*this);
        header_.baseRevision = baseRevision;
        changed_ = true;
        return true;
    });
}

bool ArchiveFile::deleteEntry(std::uint32_t type, const char* name, std::uint32_t language) {
    return guarded("deleteEntry", [&] {
        const TextField entryName = toTextField(notNull(name));
        ScopedIndexLock indexLock(*this);
        const std::int32_t position =
            findRecord(type, entryName, toLanguageKey(language), LanguageMaskExact);
        if (position < recordCount()) {
            removeRecord(position);
            changed_ = true;
        }
        return true;  // also when there was nothing to remove
    });
}

// Kept only for its place in the interface; its arguments mean nothing.
bool ArchiveFile::createEntry(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                              std::uint32_t, std::uint32_t) {
    return false;
}

// createIndexIterator, openEntry, the second createEntry and openAt:
// archive_entries.cpp. compress (both forms): compaction.cpp.

}  // namespace tl2
