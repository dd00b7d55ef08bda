// Compaction: moves the data of every entry, in file order, down to the lowest
// free place behind the header, so that the data region becomes one gap-free
// run, and makes the index point at the new places. The file's header and
// index are left to the next flush.
//
// Failure safety. Everything the work needs (the move buffer, the
// offset-ordered copy, the sort's work array) is allocated before the first
// byte moves, and a record takes its new offset only once its data have
// arrived there. When a transfer fails, the moves stop, the records go back
// into the index with the offsets they now have, and the index offset stays
// where it was, past all data: the next flush then writes an index that
// matches the file. The record in flight keeps its old offset; if its old and
// new places overlapped, the part already written over its old bytes is lost,
// which cannot be avoided in place and is reported by the false result.
#include "compaction.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "archive_file.h"
#include "interface_guard.h"
#include "record_sort.h"

namespace tl2 {
namespace {

constexpr std::uint32_t moveBufferSize = 65536;

// Pages from the system, given back on every path.
class MoveBuffer {
public:
    MoveBuffer() : pages_(platform::allocatePages(moveBufferSize)) {}
    ~MoveBuffer() {
        if (pages_ != nullptr) {
            platform::freePages(pages_, moveBufferSize);
        }
    }
    MoveBuffer(const MoveBuffer&) = delete;
    MoveBuffer& operator=(const MoveBuffer&) = delete;

    void* data() const { return pages_; }

private:
    void* pages_;
};

bool precedesInFile(const IndexRecord& a, const IndexRecord& b) {
    return a.dataOffset < b.dataOffset;
}

// Exceptions of the caller's callback are its own business; compaction goes on.
void reportProgress(CompressCallback callback, void* context, std::int32_t place,
                    std::int32_t count, const IndexRecord& record) noexcept {
    char name[textFieldSize + 1] = {};
    std::memcpy(name, record.name.data(), textFieldSize);
    try {
        callback(place, count, name, context);
    } catch (...) {
    }
}

// The records in file order with the buffers the work needs, all allocated
// up front.
struct CompactionPlan {
    std::vector<IndexRecord> ordered;
    std::vector<IndexRecord> work;
};

CompactionPlan planCompaction(const std::vector<IndexRecord>& records) {
    CompactionPlan plan{records, std::vector<IndexRecord>(records.size())};
    // Equal offsets (a record of size 0 and the one written right after it)
    // end up in the reverse of their index order: the callback sees that order.
    bottomUpMergeSort(std::span(plan.ordered), std::span(plan.work), precedesInFile);
    return plan;
}

// Forward, chunk by chunk: the target lies below the source, so every chunk
// is read before anything is written over it.
bool moveRun(ArchiveFile& archive, std::uint64_t from, std::uint64_t to, std::uint32_t size,
             void* buffer) {
    while (size > 0) {
        const std::uint32_t chunk = std::min(size, moveBufferSize);
        if (!archive.readAt(from, buffer, chunk) || !archive.writeAt(to, buffer, chunk)) {
            return false;
        }
        from += chunk;
        to += chunk;
        size -= chunk;
    }
    return true;
}

// Moves every record's data to the write position, in file order, and gives
// each record its new offset once its data are there. Returns the end of the
// packed data, or nothing when a transfer failed (the records then hold the
// offsets of the data as they now lie).
std::optional<std::uint64_t> moveDataDown(ArchiveFile& archive, std::vector<IndexRecord>& ordered,
                                          void* buffer, CompressCallback callback, void* context) {
    const auto count = static_cast<std::int32_t>(ordered.size());
    std::uint64_t writePosition = headerSize;
    for (std::int32_t place = 0; place < count; ++place) {
        IndexRecord& record = ordered[place];
        reportProgress(callback, context, place, count, record);
        if (record.dataOffset != writePosition &&
            !moveRun(archive, record.dataOffset, writePosition, record.size, buffer)) {
            return std::nullopt;
        }
        record.dataOffset = writePosition;
        writePosition += record.size;
    }
    return writePosition;
}

}  // namespace

void defaultCompressCallback(std::int32_t /*place*/, std::int32_t /*count*/, const char* name,
                             void* context) {
    platform::writeIgnoringErrors(context, name, static_cast<std::uint32_t>(std::strlen(name)));
    platform::writeIgnoringErrors(context, "\n", 1);
}

bool ArchiveFile::compress() {
    return guarded("compress", [this] {
        // Through the interface, as any caller would; the inner call reports
        // its own failure.
        Archive& archive = *this;
        return archive.compress(defaultCompressCallback, platform::standardOutputHandle());
    });
}

bool ArchiveFile::compress(CompressCallback callback, void* context) {
    return guarded("compress", [&] {
        notNull(callback);
        // Other handles are kept off the whole file. The header lock is not
        // used: while this handle holds it, the overlapping request fails.
        if (!file_->lockRange(0, platform::wholeFileLength)) {
            reportFault("compress");
            return false;
        }
        struct WholeFileUnlock {
            platform::File& file;
            ~WholeFileUnlock() {
                static_cast<void>(file.unlockRange(0, platform::wholeFileLength));
            }
        } unlock{*file_};

        CompactionPlan plan = planCompaction(records_);
        const MoveBuffer buffer;
        if (buffer.data() == nullptr) {
            reportFault("compress");
            return false;
        }
        std::optional<std::uint64_t> packedEnd;
        try {
            packedEnd = moveDataDown(*this, plan.ordered, buffer.data(), callback, context);
        } catch (...) {
            // Handled as a failed transfer: the offsets stored are those of
            // the data as they now lie.
        }

        ScopedIndexLock indexLock(*this);
        sortRecords(plan.ordered, plan.work);
        if (packedEnd) {
            header_.indexOffset = *packedEnd;
        }
        changed_ = true;
        if (!packedEnd) {
            reportFault("compress");
        }
        return packedEnd.has_value();
    });
}

}  // namespace tl2
