// The compaction as a fixed plan: from an index alone it says where every
// record's data go and in which chunk moves, grouped into windows that a
// crash can redo.
//
// Records go in file order to the lowest free place behind the header, so the
// distance between a chunk's source and its target (the gap) never shrinks
// along the plan. Records that lie one behind the other keep the same gap, so
// their bytes move as one run: one chunk move carries the bytes of every
// record from its first to its last place that falls in its window. A window starts at the gap of
// its first move and moves at most that many bytes in all: its targets end at or below its first
// source, so no move of a window overwrites a source of the same window. A window cut off part way
// can therefore be redone from its start, as long as the next window has not begun. The same index
// always gives the same plan, so recovery after a crash rebuilds it from the index saved before the
// moves.
//
// A gap below a mebibyte would make for a great many small windows. There a
// window moves up to a mebibyte through a copy instead: all its sources are
// read first and handed to a hook (the merge saves them in its journal)
// before the first target is written, so it can be redone from the copy.
#pragma once

#include <tl2/archive.h>
#include <tl2/platform/file.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "format/format.h"

namespace tl2 {

struct ChunkMove {
    std::uint64_t from = 0;
    std::uint64_t to = 0;
    std::uint64_t size = 0;
    // The places in file order of the first and the last record whose bytes
    // the move carries; the records between (empty ones included) lie wholly
    // inside it.
    std::int32_t place = 0;
    std::int32_t lastPlace = 0;
};

struct CompactionWindow {
    std::size_t endMove = 0;  // the window's moves end before this one
    bool throughCopy = false;
};

struct CompactionPlan {
    // The positions of the records the plan was made from, in file order; the
    // plan's places count along it. Of equal offsets (an empty record and the
    // one written right after it) the later one in the index comes first.
    std::vector<std::int32_t> order;
    std::vector<ChunkMove> moves;  // in the order they run
    std::vector<CompactionWindow> windows;
    std::uint64_t packedEnd = 0;  // the new index offset
    // Windows that can be redone: within a window no target reaches a source.
    bool redoable = false;
};

// The largest window: bounds what a crash makes the recovery redo.
inline constexpr std::uint64_t largestWindow = 256u << 20;
// Below this gap, windows of this size go through a copy.
inline constexpr std::uint64_t copiedWindow = 1u << 20;

// With redoable false the plan is one window of whole-record moves, for a
// compaction that nothing will redo. The plan holds positions into records,
// not a copy of them; they must not change until the plan is applied.
CompactionPlan planCompaction(std::span<const IndexRecord> records, bool redoable);

// Where the packed data end: the new index offset.
std::uint64_t packedEndOf(std::span<const IndexRecord> records);

// Gives the records at the first arrived places, and every empty record,
// their new data offsets; the others keep theirs, which are where their data
// still begin. The index order of records does not change.
void applyCompactionPlan(std::span<IndexRecord> records, const CompactionPlan& plan,
                         std::size_t arrived);

// The hooks around a plan's windows: the one place where whatever makes the
// compaction survive a crash (the journal's progress marks) joins the moves.
// From the run's start on, window after window in the plan's order, each
// window gets one call before its first write (windowCopied or windowMoving,
// by how it moves; none for a start window whose copy was saved already)
// and one once its writes are made (windowDone). The run syncs nothing
// itself: at each call, the writes of the windows before are made, and on
// the disk only as far as the hooks synced them. A false return ends the run
// there, before the window's next write, and fails it; an exception of a
// hook ends it there too and passes out of the run.
class CompactionWindowHooks {
public:
    // A window that goes through a copy: its sources, read in move order,
    // before any of its targets is written.
    virtual bool windowCopied(std::size_t window, std::span<const unsigned char> sources) = 0;
    // A window that moves straight, before its first move.
    virtual bool windowMoving(std::size_t window) = 0;
    // Once every write of the window is made.
    virtual bool windowDone(std::size_t window) = 0;

protected:
    ~CompactionWindowHooks() = default;
};

// What follows the records through the moves; every hook may throw, which
// ends the run.
class CompactionRecordHooks {
public:
    // Before the moves of the records at places first to end - 1 (every
    // record, moved or not, in file order, each once; for the records of one
    // move, all before it). One call for as many records as can go together.
    virtual void recordsStarting(std::int32_t first, std::int32_t end) = 0;
    // Once every move of the records before place end has arrived; end only
    // grows.
    virtual void recordsArrived(std::int32_t end) = 0;

protected:
    ~CompactionRecordHooks() = default;
};

// Where a run starts: the first window to move and, when that window goes
// through a copy that was saved, the copy (its sources may be overwritten).
struct CompactionStart {
    std::size_t window = 0;
    const std::vector<unsigned char>* savedCopy = nullptr;
};

// Runs the moves of the windows from start on on file (File::copyFrom, with
// buffer where the bytes pass through memory) and, for copied windows, a copy
// it allocates. In a redoable plan, consecutive small moves of a window whose
// sources lie within the buffer's size go together: their sources are read in
// one transfer and their targets, which follow one another, written in one.
// Either hooks may be null where nothing follows them. False when a transfer
// failed or a hook said stop; the records whose moves had all arrived were
// reported. Throws std::bad_alloc when the copy cannot be had.
bool runCompactionPlan(platform::File& file, const CompactionPlan& plan, CompactionStart start,
                       std::span<unsigned char> buffer, CompactionWindowHooks* windows,
                       CompactionRecordHooks* records);

}  // namespace tl2
