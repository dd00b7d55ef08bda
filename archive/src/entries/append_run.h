// A run of commits that one caller (the merge) makes one after the other on
// an archive opened for editing, at a fraction of the system calls of single
// commits. For the run's whole life it holds the header lock and the index
// lock (both nest, so the commits inside take them without a call to the
// system), reads the header once at its start instead of once per commit,
// and gathers the entries' data into one buffer that goes to the file in one
// transfer per mebibyte, followed by one write of the header's index offset.
// An entry larger than the buffer goes straight to the file, as a single
// commit's would.
//
// Every record, offset and byte a run from the index offset leaves are those
// the same commits made one at a time leave: the data follow one another
// from the index offset on, and the flush that follows writes the same
// header and index.
//
// What differs is failure. A commit of a run enters its record as soon as its
// data are in the buffer, before they reach the file, so a failed transfer
// leaves earlier records of the run pointing at bytes that were never
// written. The run then refuses every later commit (each reports false and
// counts as lost), and its archive never flushes again, so that such an index
// cannot reach the file; the caller must treat the archive as damaged and
// bring it back (the merge does, from its journal). A failed write of the
// header alone keeps the records, which point at written data, and makes
// finish report false.
#pragma once

#include <tl2/platform/system.h>

#include <cstdint>

#include "file/archive_file.h"
#include "format/format.h"

namespace tl2 {

class WriterBlocks;

class AppendRun {
public:
    // Starts a run on archive, taking its header lock and then its index
    // lock; see started() for whether it could. The data go from the index
    // offset on, or from `from` where that lies further: a merge appends
    // behind the archive's end, so that the index stays where it was until
    // the flush and an interrupted merge is undone from the header alone.
    explicit AppendRun(ArchiveFile& archive, std::uint64_t from = 0);
    // Writes out what is still gathered (a failure counts as a lost entry)
    // and ends the run: later commits are single ones again. The locks go
    // last.
    ~AppendRun();
    AppendRun(const AppendRun&) = delete;
    AppendRun& operator=(const AppendRun&) = delete;

    // False when the buffer could not be had or the header could not be read
    // or was no archive header: then no commit goes through the run.
    bool started() const { return started_; }

    // The commit of an entry while the run is registered with its archive;
    // true when its record is entered. Called by commitEntry under both locks.
    bool commit(const IndexRecord& entry, const WriterBlocks& blocks);

    // Writes what is gathered and the header's index offset. True when every
    // commit of the run that reported true has its data and the header on the
    // file.
    bool finish();

private:
    bool writeGathered();

    ArchiveFile& archive_;
    ArchiveFile::ScopedHeaderLock headerLock_;
    ArchiveFile::ScopedIndexLock indexLock_;
    platform::PageBuffer buffer_;
    HeaderBytes onDisk_{};
    std::uint64_t gatheredAt_ = 0;  // the file offset of the buffer's first byte
    std::uint32_t gathered_ = 0;    // bytes in the buffer
    std::uint64_t end_ = 0;         // behind the last entry's data
    std::uint64_t headerEnd_ = 0;   // end_ when the header was last written (or the run began)
    bool started_ = false;
    bool failed_ = false;
};

}  // namespace tl2
