/*
 * Serves reads of one entry by clamping each request to the bytes left and fetching them through
 * the archive's positioned read. read and seek share position_, counted from the entry's start,
 * and tell reports it. The archive reference taken at construction keeps the file open until the
 * reader is destroyed.
 */
#include "entries/entry_reader.h"

#include <algorithm>

#include "base/interface_guard.h"
#include "base/stream_position.h"
#include "file/archive_file.h"

namespace tl2 {

EntryReaderImpl::EntryReaderImpl(ArchiveFile& archive, std::uint64_t dataOffset, std::uint32_t size)
    : archive_(archive), dataOffset_(dataOffset), size_(size) {
    archive_.hold();
}

EntryReaderImpl::~EntryReaderImpl() {
    archive_.drop();  // may close the archive
}

void EntryReaderImpl::hold() {
    guardedVoid("hold", [this] { references_.add(); });
}

void EntryReaderImpl::drop() {
    guardedVoid("drop", [this] {
        if (references_.release()) {
            delete this;
        }
    });
}

bool EntryReaderImpl::read(std::uint32_t count, void* buffer, std::uint32_t* got) {
    return guarded("read", [&] {
        *notNull(got) = 0;
        // With size_ 100, position_ 90 and count 30 this gives 10. The subtraction is unsigned, so
        // position_ must not pass size_ or it would wrap.
        const std::uint32_t wanted = std::min(count, size_ - position_);
        if (wanted == 0) {
            return true;  // nothing asked, or the end of the entry
        }
        std::uint32_t arrived = 0;
        const bool complete =
            archive_.readSomeAt(dataOffset_ + position_, notNull(buffer), wanted, &arrived);
        // Advances after a failed read too, so the next one goes on behind the bytes that arrived.
        position_ += arrived;
        *got = arrived;
        // A short read is no end of the entry: the file lacks what the record
        // promises.
        return complete && arrived == wanted;
    });
}

bool EntryReaderImpl::seek(std::int32_t offset, std::uint32_t origin) {
    return guarded("seek", [&] { return seekPosition(position_, size_, offset, origin); });
}

bool EntryReaderImpl::tell(std::uint32_t* position) {
    return guarded("tell", [&] {
        *notNull(position) = position_;
        return true;
    });
}

}  // namespace tl2
