/*
 * Walks an archive's joined records by number and copies out fields of the current one. The
 * getters and open pass through withRecord, which takes the index lock, checks position_ against
 * the current count and only then hands the record to the caller's lambda. lock and unlock share
 * lockDepth_ with these accesses, so a caller's lock spans several of them and the archive's lock
 * is entered just at the outermost level. Because position_ is a number and not a pointer, it
 * stays usable when the index changes, but may then stand on another record.
 */
#include "entries/index_iterator.h"

#include <algorithm>
#include <cstring>

#include "base/interface_guard.h"
#include "file/archive_file.h"

namespace tl2 {

IndexIteratorImpl::IndexIteratorImpl(ArchiveFile& archive) : archive_(archive) {
    archive_.hold();
}

IndexIteratorImpl::~IndexIteratorImpl() {
    // One leave is enough at whatever depth, since nested locks entered the archive's lock once.
    // It must come before the drop, after which the archive may be gone.
    if (lockDepth_ > 0) {
        archive_.leaveIndexLock();
    }
    archive_.drop();  // may close the archive
}

void IndexIteratorImpl::hold() {
    guardedVoid("hold", [this] { references_.add(); });
}

void IndexIteratorImpl::drop() {
    guardedVoid("drop", [this] {
        if (references_.release()) {
            delete this;
        }
    });
}

void IndexIteratorImpl::enterLock() {
    // Depth 0 to 1 enters the archive's lock; going from 1 to 2 only counts. leaveLock mirrors
    // this on the way down.
    if (++lockDepth_ == 1) {
        archive_.enterIndexLock();
    }
}

void IndexIteratorImpl::leaveLock() {
    if (--lockDepth_ == 0) {
        archive_.leaveIndexLock();
    }
}

template <class Use>
bool IndexIteratorImpl::withRecord(const char* operation, MissingRecord missing, Use&& use) {
    return guarded(operation, [&] {
        // The depth lock is given back before any line is written, also when
        // use throws.
        struct DepthLock {
            IndexIteratorImpl& iterator;
            explicit DepthLock(IndexIteratorImpl& it) : iterator(it) { iterator.enterLock(); }
            ~DepthLock() { iterator.leaveLock(); }
        };
        // Kept apart from result, so that a use that returns false is not taken for a missing
        // record.
        bool found = false;
        bool result = false;
        {
            const DepthLock depthLock(*this);
            ArchiveIndex& index = archive_.index();
            // Checked on each access, under the lock: a deletion since the last move can leave
            // position_ at or behind the end.
            found = position_ >= 0 && position_ < index.joinedCount();
            if (found) {
                result = use(index.joinedRecord(position_));
            }
        }
        if (!found && missing == MissingRecord::reported) {
            reportFault(operation);
        }
        return result;
    });
}

bool IndexIteratorImpl::move(std::int32_t delta) {
    return guarded("move", [&] {
        // In 64 bits: a large delta must not wrap past the clamp.
        const std::int64_t target = std::int64_t{position_} + delta;
        // The count itself is allowed and means behind the last record. With 5 records and
        // position 3, a delta of 10 gives 5 and a delta of -10 gives 0.
        position_ = static_cast<std::int32_t>(std::max<std::int64_t>(
            std::min<std::int64_t>(target, archive_.joinedRecordCount()), 0));
        return true;
    });
}

bool IndexIteratorImpl::bof() {
    // In an empty archive both bof and eof are true, as position 0 is then also the end.
    return guarded("bof", [&] { return position_ == 0; });
}

bool IndexIteratorImpl::eof() {
    // Not a test for equality, because deletions can shrink the index below position_.
    return guarded("eof", [&] { return position_ >= archive_.joinedRecordCount(); });
}

bool IndexIteratorImpl::getName(char* name16) {
    // The one getter that reports standing where there is no record.
    return withRecord("getName", MissingRecord::reported, [&](const IndexRecord& record) {
        std::memcpy(notNull(name16), record.name.data(), textFieldSize);
        return true;
    });
}

bool IndexIteratorImpl::getType(std::uint32_t* type) {
    return withRecord("getType", MissingRecord::silent, [&](const IndexRecord& record) {
        *notNull(type) = record.type;
        return true;
    });
}

bool IndexIteratorImpl::getCompression(std::uint32_t* compression) {
    return withRecord("getCompression", MissingRecord::silent, [&](const IndexRecord& record) {
        *notNull(compression) = record.compression;
        return true;
    });
}

bool IndexIteratorImpl::getEncryption(char* encryption16) {
    return withRecord("getEncryption", MissingRecord::silent, [&](const IndexRecord& record) {
        std::memcpy(notNull(encryption16), record.encryption.data(), textFieldSize);
        return true;
    });
}

bool IndexIteratorImpl::getSize(std::uint32_t* size) {
    return withRecord("getSize", MissingRecord::silent, [&](const IndexRecord& record) {
        *notNull(size) = record.size;
        return true;
    });
}

bool IndexIteratorImpl::getTimestamp(std::uint64_t* timestamp) {
    return withRecord("getTimestamp", MissingRecord::silent, [&](const IndexRecord& record) {
        *notNull(timestamp) = record.timestamp;
        return true;
    });
}

bool IndexIteratorImpl::getLanguage(std::uint32_t* language) {
    return withRecord("getTimestamp", MissingRecord::silent, [&](const IndexRecord& record) {
        *notNull(language) = fromLanguageKey(record.languageKey);
        return true;
    });
}

bool IndexIteratorImpl::open(EntryReader** reader) {
    return withRecord("open", MissingRecord::silent, [&](const IndexRecord&) {
        // The lock is still held here, so in an archive opened for editing position_ names the
        // record that was just checked.
        return archive_.openAt(position_, notNull(reader));
    });
}

bool IndexIteratorImpl::lock() {
    return guarded("lock", [&] {
        // Held across calls, this lets a caller read several fields of one record without another
        // thread changing the index in between.
        enterLock();
        return true;
    });
}

bool IndexIteratorImpl::unlock() {
    return guarded("unlock", [&] {
        // Without this test a surplus unlock would take the depth to -1, and the next lock would
        // raise it to 0 without entering the archive's lock.
        if (lockDepth_ > 0) {
            leaveLock();
        }
        return true;
    });
}

}  // namespace tl2
