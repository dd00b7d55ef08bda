// The index of one opened archive in memory: the records in index order
// (sorted, unique under the exact mask) and the records committed since the
// index was last needed in order, waiting to join it. Many commits join in
// one merge rather than one array shift each. Every function whose name says
// "joined" joins the waiting records first, so that it sees the index as if
// every record had been inserted at once.
//
// Not thread-safe: the archive file's index lock guards every call
// (ArchiveFile::index()).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "format/format.h"

namespace tl2 {

class ArchiveIndex {
public:
    // Where the record of a key goes when it is committed: the record it
    // replaces in the sorted index, or a new one. Valid while the records do
    // not change.
    struct Slot {
        IndexRecord key;             // name, type and language key; the rest zero
        std::int32_t replaced = -1;  // its position in the sorted index, or -1: a new record
    };

    // For the open: takes over the records read from the file, in index
    // order, with the room the reader gave them. Nothing waits to join then.
    void takeLoaded(std::vector<IndexRecord> records);

    void joinWaiting();
    const std::vector<IndexRecord>& joinedRecords();
    // The same records for a change that keeps their keys and their order
    // (the compaction moves their data).
    std::span<IndexRecord> joinedRecordsForChange();
    std::int32_t joinedCount();
    IndexRecord& joinedRecord(std::int32_t position);

    // The position of the record of that type, name and key under mask, or
    // joinedCount() when none matches (not where it would be inserted). With
    // a coarse mask several records can match; the result is the first one
    // the bisection meets.
    std::int32_t findJoined(std::uint32_t type, const TextField& name, std::uint32_t key,
                            std::uint32_t mask);

    // Removes the record at position: the records behind it move down, the
    // array keeps its allocation.
    void removeJoined(std::int32_t position);

    // Finds the slot of the record of that name, type and key and makes room
    // for it, so that insert into it cannot fail on memory; a key already in
    // the sorted index needs none. When it throws (std::bad_alloc, or
    // std::length_error for a full index), nothing has changed.
    //
    // The search starts where the last one ended and widens from there, so
    // that commits in index order (a merge's) find their places a few records
    // apart, in memory already near, rather than by a bisection across the
    // whole index.
    Slot reserveSlot(const TextField& name, std::uint32_t type, std::uint32_t key);

    // Makes room ahead for count records of new keys committed before the
    // index is next needed in order, so that a run of that many commits (a
    // merge's) never copies the waiting records to grow them. When the memory
    // cannot be had, nothing changes and commits make room as they go.
    void reserveForCommits(std::size_t count);

    // The record of slot, which reserveSlot gave, for the caller to fill: the
    // one in the sorted index, unchanged, or else a new zero-filled one that
    // waits to join the index at its sorted place, replacing any record of
    // the same key committed since the last join. The reference holds until
    // records change again. Never allocates.
    IndexRecord& insert(const Slot& slot);

private:
    // Searches the sorted array alone.
    std::int32_t bisect(const IndexRecord& probe, std::uint32_t mask) const;
    // The position of probe's key in the sorted array under the exact mask,
    // or -1; searches outward from searchHint_ and leaves it at the place found.
    std::int32_t locate(const IndexRecord& probe);
    void growForOneMore();
    // Room for capacity records in the sorted array, which large indexes
    // fill in whole.
    void reserve(std::size_t capacity);

    std::vector<IndexRecord> sorted_;
    // Records of keys not in sorted_, in commit order; a key may recur, the
    // last one counts. sorted_ keeps room for all of them and one more.
    std::vector<IndexRecord> waiting_;
    std::int32_t searchHint_ = 0;  // where the last slot search ended
};

}  // namespace tl2
