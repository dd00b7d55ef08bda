// The compaction as a fixed plan: from an index alone it says where every
// record's data go and in which chunk moves, grouped into windows that a
// crash can redo.
//
// Records go in file order to the lowest free place behind the header, so the
// distance between a chunk's source and its target (the gap) never shrinks
// along the plan. A window starts at the gap of its first move and moves at
// most that many bytes in all: its targets end at or below its first source,
// so no move of a window overwrites a source of the same window. A window cut
// off part way can therefore be redone from its start, as long as the next
// window has not begun. The same index always gives the same plan, so
// recovery after a crash rebuilds it from the index saved before the moves.
#pragma once

#include <tl2/archive.h>
#include <tl2/platform/file.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "format.h"

namespace tl2 {

struct ChunkMove {
    std::uint64_t from = 0;
    std::uint64_t to = 0;
    std::uint64_t size = 0;
    std::int32_t place = 0;  // the record's place in file order
};

struct CompactionPlan {
    // The records in file order, each with its new data offset. Of equal
    // offsets (an empty record and the one written right after it) the
    // later one in the index comes first.
    std::vector<IndexRecord> ordered;
    std::vector<ChunkMove> moves;         // in the order they run
    std::vector<std::size_t> windowEnds;  // window w is moves [windowEnds[w-1], windowEnds[w])
    std::uint64_t packedEnd = 0;          // the new index offset
};

// The largest window: bounds what a crash makes the recovery redo.
inline constexpr std::uint64_t largestWindow = 16u << 20;

CompactionPlan planCompaction(const std::vector<IndexRecord>& records);

// What runs around the moves; every hook may throw, which ends the run.
class CompactionSteps {
public:
    // Before the moves of the record at place (every record, moved or not).
    virtual void recordStarting(std::int32_t place) = 0;
    // Once every move of the record at place has arrived.
    virtual void recordArrived(std::int32_t place) = 0;
    // Once the moves of window w have all arrived; false ends the run.
    virtual bool windowDone(std::size_t window) = 0;

protected:
    ~CompactionSteps() = default;
};

// Runs the moves of windows firstWindow and later on file, through buffer
// (moveBufferSize bytes). False when a transfer failed or a hook said stop;
// the records whose moves had all arrived were reported.
inline constexpr std::uint32_t moveBufferSize = 65536;
bool runCompactionPlan(platform::File& file, const CompactionPlan& plan, std::size_t firstWindow,
                       void* buffer, CompactionSteps& steps);

}  // namespace tl2
