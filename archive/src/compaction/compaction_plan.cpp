#include "compaction/compaction_plan.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "base/exact_io.h"
#include "base/prefetch.h"
#include "format/offset_order.h"

namespace tl2 {
namespace {

// Adds the moves of one record, opening a new window whenever the current one
// has moved as much as its first gap allows.
class WindowBuilder {
public:
    WindowBuilder(CompactionPlan& plan, bool redoable) : plan_(plan), redoable_(redoable) {}

    void add(std::uint64_t from, std::uint64_t to, std::uint64_t size, std::int32_t place) {
        while (size > 0) {
            if (room_ == 0) startWindow(from - to);
            const std::uint64_t chunk = std::min(size, room_);
            extendOrAdd({from, to, chunk, place, place});
            room_ -= chunk;
            from += chunk;
            to += chunk;
            size -= chunk;
        }
    }

    void finish() { closeWindow(); }

private:
    // A chunk that goes on where the window's last move ends, at the same
    // gap, joins it.
    void extendOrAdd(const ChunkMove& chunk) {
        if (plan_.moves.size() > windowBegin()) {
            ChunkMove& last = plan_.moves.back();
            if (last.from + last.size == chunk.from && last.to + last.size == chunk.to) {
                last.size += chunk.size;
                last.lastPlace = chunk.place;
                return;
            }
        }
        plan_.moves.push_back(chunk);
    }

    std::size_t windowBegin() const {
        return plan_.windows.empty() ? 0 : plan_.windows.back().endMove;
    }

    void startWindow(std::uint64_t gap) {
        closeWindow();
        if (!redoable_) {
            room_ = std::numeric_limits<std::uint64_t>::max();
            return;
        }
        throughCopy_ = gap < copiedWindow;
        room_ = throughCopy_ ? copiedWindow : std::min(gap, largestWindow);
    }

    void closeWindow() {
        if (plan_.moves.size() > windowBegin()) {
            plan_.windows.push_back({plan_.moves.size(), throughCopy_});
        }
    }

    CompactionPlan& plan_;
    const bool redoable_;
    std::uint64_t room_ = 0;
    bool throughCopy_ = false;
};

bool moveChunk(platform::File& file, const ChunkMove& move, std::span<unsigned char> buffer) {
    std::uint64_t copied = 0;
    return file.copyFrom(file, move.from, move.to, move.size, buffer, &copied) &&
           copied == move.size;
}

// The moves of one window, in order, and what runs around them.
class WindowRun {
public:
    WindowRun(platform::File& file, const CompactionPlan& plan, CompactionStart start,
              std::span<unsigned char> buffer, CompactionWindowHooks* hooks)
        : file_(file), plan_(plan), start_(start), buffer_(buffer), hooks_(hooks) {}

    // Before the window's first move: a copied window is read whole, saved
    // and then written from the copy. False when that failed.
    bool begin(std::size_t window, std::size_t firstMove) {
        if (window < start_.window) return true;
        if (!plan_.windows[window].throughCopy) {
            return hooks_ == nullptr || hooks_->windowMoving(window);
        }
        const std::size_t endMove = plan_.windows[window].endMove;
        if (window == start_.window && start_.savedCopy != nullptr) {
            return writeCopy(*start_.savedCopy, firstMove, endMove);
        }
        copy_.clear();
        for (std::size_t m = firstMove; m < endMove; ++m) {
            const std::size_t at = copy_.size();
            copy_.resize(at + plan_.moves[m].size);
            if (!readExact(file_, plan_.moves[m].from, std::span(copy_).subspan(at))) return false;
        }
        return (hooks_ == nullptr || hooks_->windowCopied(window, copy_)) &&
               writeCopy(copy_, firstMove, endMove);
    }

    // The end of the moves from m on that go together with m.
    std::size_t groupEnd(std::size_t window, std::size_t m) const {
        std::size_t end = m + 1;
        if (!plan_.redoable || plan_.windows[window].throughCopy) return end;
        const ChunkMove& first = plan_.moves[m];
        for (; end < plan_.windows[window].endMove; ++end) {
            const ChunkMove& before = plan_.moves[end - 1];
            const ChunkMove& next = plan_.moves[end];
            if (next.to != before.to + before.size ||
                next.from + next.size - first.from > buffer_.size()) {
                break;
            }
        }
        return end;
    }

    // The moves from m to end: one alone through File::copyFrom; several
    // read as one span, gathered in the buffer and written as one. No target
    // of a redoable window reaches a source of it, so reading all sources
    // first moves the same bytes.
    bool move(std::size_t window, std::size_t m, std::size_t end) {
        if (window < start_.window || plan_.windows[window].throughCopy) return true;
        if (end == m + 1) return moveChunk(file_, plan_.moves[m], buffer_);
        const ChunkMove& first = plan_.moves[m];
        const ChunkMove& last = plan_.moves[end - 1];
        const auto span = static_cast<std::uint32_t>(last.from + last.size - first.from);
        if (!readExact(file_, first.from, buffer_.data(), span)) return false;
        std::size_t gathered = 0;
        for (std::size_t n = m; n < end; ++n) {
            const ChunkMove& chunk = plan_.moves[n];
            std::memmove(buffer_.data() + gathered, buffer_.data() + (chunk.from - first.from),
                         chunk.size);
            gathered += chunk.size;
        }
        return writeExact(file_, first.to, buffer_.data(), static_cast<std::uint32_t>(gathered));
    }

    bool end(std::size_t window) {
        return window < start_.window || hooks_ == nullptr || hooks_->windowDone(window);
    }

private:
    bool writeCopy(const std::vector<unsigned char>& copy, std::size_t firstMove,
                   std::size_t endMove) {
        std::size_t at = 0;
        for (std::size_t m = firstMove; m < endMove; ++m) {
            const ChunkMove& chunk = plan_.moves[m];
            if (at + chunk.size > copy.size() ||
                !writeExact(file_, chunk.to, std::span(copy).subspan(at, chunk.size))) {
                return false;
            }
            at += chunk.size;
        }
        return true;
    }

    platform::File& file_;
    const CompactionPlan& plan_;
    CompactionStart start_;
    std::span<unsigned char> buffer_;
    CompactionWindowHooks* hooks_;
    std::vector<unsigned char> copy_;
};

// The records' hooks around the moves: every record is announced before the
// first move that carries its bytes, and reported arrived once the moves
// that carry them are all done, both in file order and for as many records
// at once as the moves allow.
class RecordReports {
public:
    explicit RecordReports(CompactionRecordHooks* hooks) : hooks_(hooks) {}

    void startThrough(std::int32_t place) {
        if (started_ > place) return;
        if (hooks_ != nullptr) hooks_->recordsStarting(started_, place + 1);
        started_ = place + 1;
    }

    void arriveBefore(std::int32_t place) {
        if (arrived_ >= place) return;
        // Those announced already have arrived even if announcing the rest
        // throws.
        if (arrived_ < std::min(started_, place)) {
            arrived_ = std::min(started_, place);
            reportArrived();
        }
        startThrough(place - 1);
        arrived_ = place;
        reportArrived();
    }

private:
    void reportArrived() {
        if (hooks_ != nullptr) hooks_->recordsArrived(arrived_);
    }

    CompactionRecordHooks* hooks_;
    std::int32_t started_ = 0;
    std::int32_t arrived_ = 0;
};

// The positions of records by data offset, of equal offsets the later
// position first.
std::vector<std::int32_t> fileOrder(std::span<const IndexRecord> records) {
    std::vector<std::int32_t> order(records.size());
    for (std::size_t place = 0; place < order.size(); ++place) {
        order[place] = static_cast<std::int32_t>(order.size() - 1 - place);
    }
    sortByDataOffset(records, order);
    return order;
}

}  // namespace

CompactionPlan planCompaction(std::span<const IndexRecord> records, bool redoable) {
    CompactionPlan plan;
    plan.redoable = redoable;
    plan.order = fileOrder(records);
    WindowBuilder windows(plan, redoable);
    std::uint64_t writePosition = headerSize;
    for (std::size_t place = 0; place < plan.order.size(); ++place) {
        if (place + prefetchDistance < plan.order.size()) {
            prefetchForReading(&records[plan.order[place + prefetchDistance]]);
        }
        const IndexRecord& record = records[plan.order[place]];
        if (record.dataOffset != writePosition) {
            windows.add(record.dataOffset, writePosition, record.size,
                        static_cast<std::int32_t>(place));
        }
        writePosition += record.size;
    }
    windows.finish();
    plan.packedEnd = writePosition;
    return plan;
}

std::uint64_t packedEndOf(std::span<const IndexRecord> records) {
    std::uint64_t end = headerSize;
    for (const IndexRecord& record : records) end += record.size;
    return end;
}

void applyCompactionPlan(std::span<IndexRecord> records, const CompactionPlan& plan,
                         std::size_t arrived) {
    std::uint64_t writePosition = headerSize;
    for (std::size_t place = 0; place < plan.order.size(); ++place) {
        if (place + prefetchDistance < plan.order.size()) {
            prefetchForWriting(&records[plan.order[place + prefetchDistance]]);
        }
        IndexRecord& record = records[plan.order[place]];
        if (place < arrived || record.size == 0) {
            record.dataOffset = writePosition;
        }
        writePosition += record.size;
    }
}

bool runCompactionPlan(platform::File& file, const CompactionPlan& plan, CompactionStart start,
                       std::span<unsigned char> buffer, CompactionWindowHooks* windows,
                       CompactionRecordHooks* records) {
    WindowRun run(file, plan, start, buffer, windows);
    RecordReports reports(records);
    std::size_t window = 0;
    for (std::size_t move = 0; move < plan.moves.size();) {
        const std::size_t end = run.groupEnd(window, move);
        reports.arriveBefore(plan.moves[move].place);
        reports.startThrough(plan.moves[end - 1].lastPlace);
        const std::size_t windowBegin = window == 0 ? 0 : plan.windows[window - 1].endMove;
        if (move == windowBegin && !run.begin(window, move)) return false;
        if (!run.move(window, move, end)) return false;
        move = end;
        if (move == plan.windows[window].endMove) {
            if (!run.end(window)) return false;
            ++window;
        }
    }
    reports.arriveBefore(static_cast<std::int32_t>(plan.order.size()));
    return true;
}

}  // namespace tl2
