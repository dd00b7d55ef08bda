/*
 * Sorts the index records by data offset, gives each its packed offset behind the header, and
 * turns every shift into chunk moves grouped in windows. Running the plan walks records, moves and
 * windows in step, with hooks called around them. Both halves rely on moves being stored in rising
 * place order and on every window's end being recorded.
 */
#include "compaction_plan.h"

#include <algorithm>

#include "exact_io.h"
#include "record_sort.h"

namespace tl2 {
namespace {

bool precedesInFile(const IndexRecord& a, const IndexRecord& b) {
    return a.dataOffset < b.dataOffset;
}

// Adds the moves of one record, opening a new window whenever the current one
// has moved as much as its first gap allows.
class WindowBuilder {
public:
    explicit WindowBuilder(CompactionPlan& plan) : plan_(plan) {}

    void add(std::uint64_t from, std::uint64_t to, std::uint64_t size, std::int32_t place) {
        while (size > 0) {
            // The gap stays the same within a record, as from and to advance together. With a gap
            // of 100, a record of 250 bytes becomes chunks of 100, 100 and 50 in three windows,
            // and the last has room for 50 bytes of the next record.
            if (room_ == 0) startWindow(from - to);
            const std::uint64_t chunk = std::min(size, room_);
            plan_.moves.push_back({from, to, chunk, place});
            room_ -= chunk;
            from += chunk;
            to += chunk;
            size -= chunk;
        }
    }

    void finish() {
        // No later window closes the last one, and the run reads an end for every window it
        // reaches.
        if (!plan_.moves.empty()) plan_.windowEnds.push_back(plan_.moves.size());
    }

private:
    void startWindow(std::uint64_t gap) {
        if (!plan_.moves.empty()) plan_.windowEnds.push_back(plan_.moves.size());
        room_ = std::min(gap, largestWindow);
    }

    CompactionPlan& plan_;
    std::uint64_t room_ = 0;
};

bool moveChunk(platform::File& file, const ChunkMove& move, void* buffer) {
    std::uint64_t done = 0;
    while (done < move.size) {
        const auto piece =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(move.size - done, moveBufferSize));
        if (!readExact(file, move.from + done, buffer, piece) ||
            !writeExact(file, move.to + done, buffer, piece)) {
            return false;
        }
        done += piece;
    }
    return true;
}

}  // namespace

CompactionPlan planCompaction(const std::vector<IndexRecord>& records) {
    CompactionPlan plan;
    plan.ordered = records;
    std::vector<IndexRecord> work(records.size());
    bottomUpMergeSort(std::span(plan.ordered), std::span(work), precedesInFile);

    WindowBuilder windows(plan);
    std::uint64_t writePosition = headerSize;
    for (std::size_t place = 0; place < plan.ordered.size(); ++place) {
        IndexRecord& record = plan.ordered[place];
        // A record already in place must not reach add: a gap of zero gives a window without room,
        // and its loop would never end.
        if (record.dataOffset != writePosition) {
            windows.add(record.dataOffset, writePosition, record.size,
                        static_cast<std::int32_t>(place));
        }
        record.dataOffset = writePosition;
        writePosition += record.size;
    }
    windows.finish();
    plan.packedEnd = writePosition;
    return plan;
}

bool runCompactionPlan(platform::File& file, const CompactionPlan& plan, std::size_t firstWindow,
                       void* buffer, CompactionSteps& steps) {
    std::size_t move = 0;
    std::size_t window = 0;
    const auto count = static_cast<std::int32_t>(plan.ordered.size());
    for (std::int32_t place = 0; place < count; ++place) {
        steps.recordStarting(place);
        for (; move < plan.moves.size() && plan.moves[move].place == place; ++move) {
            // A resumed run still steps through the finished windows, so that the move and window
            // counters stay aligned and their records are reported as well.
            const bool due = window >= firstWindow;
            if (due && !moveChunk(file, plan.moves[move], buffer)) return false;
            // Checked after each move, since a window may end inside a record or span several.
            if (move + 1 == plan.windowEnds[window]) {
                if (due && !steps.windowDone(window)) return false;
                ++window;
            }
        }
        steps.recordArrived(place);
    }
    return true;
}

}  // namespace tl2
