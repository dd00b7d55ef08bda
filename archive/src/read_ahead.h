// Reads the data of an archive's entries in index order through one buffer,
// for the merge, which reads every entry of its patch once. A read that
// misses the buffer fills it from the entry asked for on, taking in also the
// entries that come next in the index as long as each lies in the file right
// behind the one before it (a gap of up to readAheadSlack bytes is read
// over) and all of them fit: a patch whose data follow its index order is
// read a mebibyte per call, one in another order an entry per call.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "format.h"

namespace tl2 {

class ArchiveFile;

class ReadAhead {
public:
    static constexpr std::uint64_t readAheadSlack = 4096;

    // records: the archive's index, which must not change while this lives.
    ReadAhead(ArchiveFile& archive, const std::vector<IndexRecord>& records,
              std::span<unsigned char> buffer)
        : archive_(archive), records_(records), buffer_(buffer) {}

    // count bytes at offset inside the data of the record at position, count
    // at most the buffer's size; empty when the read failed or came back short.
    std::span<const unsigned char> bytes(std::size_t position, std::uint64_t offset,
                                         std::uint32_t count);

private:
    // Where a fill that must hold [offset, offset + count) ends.
    std::uint64_t fillEnd(std::size_t position, std::uint64_t offset, std::uint32_t count) const;

    ArchiveFile& archive_;
    const std::vector<IndexRecord>& records_;
    std::span<unsigned char> buffer_;
    std::uint64_t start_ = 0;  // the file offset of the buffer's first byte
    std::uint64_t filled_ = 0;
};

}  // namespace tl2
