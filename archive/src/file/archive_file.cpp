#include "file/archive_file.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <new>
#include <stdexcept>

#include "base/exact_io.h"
#include "base/interface_guard.h"
#include "format/header_index_reader.h"
#include "format/header_index_writer.h"
#include "format/index_validation.h"

namespace tl2 {
namespace {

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
        std::vector<IndexRecord> records;
        if (!readIndex(*file_, start, capacity, records, &problem)) {
            return false;
        }
        index_.takeLoaded(std::move(records));
        if (editing_) {
            checkEditingRules(index_.joinedRecords(), problem);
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

bool ArchiveFile::headerLockHeld() {
    std::lock_guard guard(headerLockMutex_);
    return headerLockCount_ > 0;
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
    assert(headerLockHeld());
    if (!readAt(0, bytes.data(), headerSize)) return false;
    if (journalMark_ != JournalMark::none && hasJournalMark(bytes)) {
        bytes = withJournalMark(bytes, JournalMark::none);
    }
    return true;
}

bool ArchiveFile::writeHeader(const HeaderBytes& bytes) {
    assert(headerLockHeld());
    const HeaderBytes written = withJournalMark(bytes, journalMark_);
    return writeAt(0, written.data(), headerSize);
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

std::int32_t ArchiveFile::joinedRecordCount() {
    ScopedIndexLock indexLock(*this);
    return index_.joinedCount();
}

const std::vector<IndexRecord>& ArchiveFile::joinedRecords() {
    ScopedIndexLock indexLock(*this);
    return index_.joinedRecords();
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
    const HeaderBytes header = withJournalMark(encodeHeader(header_), journalMark_);
    TransferOutput output(*this);
    return tl2::writeHeaderAndIndex(output, changed_ ? &header : nullptr, header_.indexOffset,
                                    index_.joinedRecords()) &&
           (end == FileEnd::kept || cutBehindIndex());
}

bool ArchiveFile::cutBehindIndex() {
    ScopedHeaderLock headerLock(*this);
    ScopedIndexLock indexLock(*this);
    TransferOutput output(*this);
    return tl2::cutBehindIndex(output, header_.indexOffset, index_.joinedRecords().size());
}

bool ArchiveFile::flush() {
    return flushWith(FileEnd::cut);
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
            index_.findJoined(type, entryName, toLanguageKey(language), LanguageMaskExact);
        if (position < index_.joinedCount()) {
            index_.removeJoined(position);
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

}  // namespace tl2
