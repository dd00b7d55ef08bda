/*
 * Collects an entry's bytes in pool blocks and turns them into an archive record when the last
 * reference goes. write, read and seek work on one shared position_, while size_ remembers the
 * furthest byte written. release carries the whole ending: it commits or skips the commit, then
 * destroys the object; drop merely discards its outcome. The archive reference is given up last,
 * since the blocks belong to the archive's pool.
 */
#include "entries/entry_writer.h"

#include <tl2/platform/system.h>

#include <algorithm>

#include "base/interface_guard.h"
#include "base/stream_position.h"
#include "entries/entry_commit.h"
#include "file/archive_file.h"

namespace tl2 {

EntryWriterImpl::EntryWriterImpl(ArchiveFile& archive, const IndexRecord& prototype)
    : archive_(archive),
      record_(prototype),
      timestamp_(prototype.timestamp),
      blocks_(archive.blockPool()) {
    archive_.hold();
}

EntryWriterImpl::~EntryWriterImpl() {
    blocks_.release();  // into the archive's pool, which lives as long as the archive
    archive_.drop();    // the entry is in by now (or abandoned); may close the archive
}

void EntryWriterImpl::hold() {
    guardedVoid("hold", [this] { references_.add(); });
}

void EntryWriterImpl::drop() {
    guardedVoid("drop", [this] { release(); });
}

EntryWriterImpl::Release EntryWriterImpl::release() {
    if (!references_.release()) {
        return Release::stillHeld;
    }
    Release outcome = Release::abandoned;
    if (!abandoned_) {
        // record_ supplies the identity of the entry; its final size and timestamp are known only
        // now.
        IndexRecord entry = record_;
        entry.size = size_;
        entry.timestamp = timestamp_;
        outcome = commitEntry(archive_, entry, blocks_) ? Release::committed : Release::lost;
    }
    // The commit reads from blocks_, so the writer had to live until here. From now on no member
    // may be touched, which is why outcome is a local.
    delete this;
    if (outcome == Release::lost) {
        reportFault("drop");
    }
    return outcome;
}

bool EntryWriterImpl::read(std::uint32_t count, void* buffer, std::uint32_t* got) {
    return guarded("read", [&] {
        *notNull(got) = 0;
        const std::uint32_t n = std::min(count, size_ - position_);
        if (n == 0) {
            return true;
        }
        blocks_.copyOut(position_, notNull(buffer), n);
        position_ += n;
        *got = n;
        return true;
    });
}

bool EntryWriterImpl::seek(std::int32_t offset, std::uint32_t origin) {
    return guarded("seek", [&] { return seekPosition(position_, size_, offset, origin); });
}

bool EntryWriterImpl::write(std::uint32_t count, const void* buffer, std::uint32_t* written) {
    return guarded("write", [&] {
        *notNull(written) = 0;
        // Refused before anything changes: past 1 GiB the block table ends,
        // and position + count may not even fit in 32 bits.
        if (std::uint64_t{position_} + count > WriterBlocks::capacity) {
            return false;
        }
        // A write of zero bytes stamps as well, so a time given to setTimestamp lasts only if no
        // accepted write follows it.
        timestamp_ = platform::systemTimeAsFileTime();
        if (count == 0) {
            return true;
        }
        if (!writeBlocks(count, notNull(buffer), written)) {
            reportFault("write");
            return false;
        }
        return true;
    });
}

bool EntryWriterImpl::writeBlocks(std::uint32_t count, const void* buffer, std::uint32_t* written) {
    const std::uint32_t copied = blocks_.copyIn(position_, buffer, count);
    position_ += copied;
    // Overwriting inside the entry leaves its size alone: with size_ 100, writing 30 bytes at 20
    // moves position_ to 50 and keeps 100.
    size_ = std::max(size_, position_);
    *written = copied;
    return copied == count;
}

bool EntryWriterImpl::tell(std::uint32_t* position) {
    return guarded("tell", [&] {
        *notNull(position) = position_;
        return true;
    });
}

bool EntryWriterImpl::setTimestamp(std::uint32_t low, std::uint32_t high) {
    return guarded("setTimestamp", [&] {
        // Widened before the shift, because shifting a 32-bit value by 32 is undefined. high 1 and
        // low 2 give 4,294,967,298.
        timestamp_ = (std::uint64_t{high} << 32) | low;
        return true;
    });
}

}  // namespace tl2
