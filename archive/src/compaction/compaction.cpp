// Compaction: moves the data of every entry, in file order, down to the lowest
// free place behind the header, so that the data region becomes one gap-free
// run, and makes the index point at the new places. The file's header and
// index are left to the next flush.
//
// Failure safety. Everything the work needs (the move buffer, the plan's
// order of the records) is allocated before the first byte moves, and a
// record takes its new offset only once its data have arrived there. When a
// transfer fails, the moves stop, the records keep the offsets where their
// data now begin, and the index offset stays where it was, past all data:
// the next flush then writes an index that matches the file.
//
// The plan holds positions into the index, not a copy of it, so the index
// lock is held from the plan to the last new offset: other threads of this
// handle wait for the compaction. The record in flight keeps its old offset; if its old and
// new places overlapped, the part already written over its old bytes is lost,
// which cannot be avoided in place and is reported by the false result.
#include "compaction/compaction.h"

#include <tl2/platform/system.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/exact_io.h"
#include "base/interface_guard.h"
#include "base/prefetch.h"
#include "compaction/compaction_plan.h"
#include "file/archive_file.h"

namespace tl2 {
namespace {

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

// The caller's progress before each record, and how far the records have
// arrived.
class ArchiveCompactionProgress final : public CompactionRecordHooks {
public:
    ArchiveCompactionProgress(std::span<const IndexRecord> records, const CompactionPlan& plan,
                              CompressCallback callback, void* context)
        : records_(records), plan_(plan), callback_(callback), context_(context) {}

    void recordsStarting(std::int32_t first, std::int32_t end) override {
        const auto count = static_cast<std::int32_t>(plan_.order.size());
        for (std::int32_t place = first; place < end; ++place) {
            if (place + static_cast<std::int32_t>(prefetchDistance) < end) {
                prefetchForReading(&records_[plan_.order[place + prefetchDistance]]);
            }
            reportProgress(callback_, context_, place, count, records_[plan_.order[place]]);
        }
    }
    void recordsArrived(std::int32_t end) override { arrived_ = end; }

    std::int32_t arrived() const { return arrived_; }

private:
    std::span<const IndexRecord> records_;
    const CompactionPlan& plan_;
    CompressCallback callback_;
    void* context_;
    std::int32_t arrived_ = 0;
};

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
    // One window of whole-record moves: nothing will redo it.
    return guarded("compress", [&] { return compactInPlace(callback, context, false, nullptr); });
}

bool ArchiveFile::compressInWindows(CompressCallback callback, void* context,
                                    CompactionWindowHooks* hooks) {
    return guarded("compress", [&] { return compactInPlace(callback, context, true, hooks); });
}

bool ArchiveFile::compactInPlace(CompressCallback callback, void* context, bool inWindows,
                                 CompactionWindowHooks* hooks) {
    notNull(callback);
    // Other handles are kept off the whole file. The header lock is not
    // used: while this handle holds it, the overlapping request fails.
    if (!file_->lockRange(0, platform::wholeFileLength)) {
        reportFault("compress");
        return false;
    }
    struct WholeFileUnlock {
        platform::File& file;
        ~WholeFileUnlock() { static_cast<void>(file.unlockRange(0, platform::wholeFileLength)); }
    } unlock{*file_};

    ScopedIndexLock indexLock(*this);
    const std::span<IndexRecord> records = index_.joinedRecordsForChange();
    const CompactionPlan plan = planCompaction(records, inWindows);
    const platform::PageBuffer buffer(copyBufferSize);
    if (!buffer) {
        reportFault("compress");
        return false;
    }
    ArchiveCompactionProgress progress(records, plan, callback, context);
    bool moved = false;
    try {
        moved = runCompactionPlan(*file_, plan, {}, buffer.bytes(), hooks, &progress);
    } catch (...) {
        // Handled as a failed transfer: the offsets stored are those of the
        // data as they now lie.
    }
    applyCompactionPlan(records, plan,
                        moved ? plan.order.size() : static_cast<std::size_t>(progress.arrived()));
    if (moved) {
        header_.indexOffset = plan.packedEnd;
    }
    changed_ = true;
    if (!moved) {
        reportFault("compress");
    }
    return moved;
}

}  // namespace tl2
