// Reads the data of a patch's entries in index order through one buffer, for
// the merge, which reads every entry of its patch once. A read that
// misses the buffer fills it from the entry asked for on, taking in also the
// entries that come next in the index as long as each lies in the file right
// behind the one before it (a gap of up to readAheadSlack bytes is read
// over) and all of them fit: a patch whose data follow its index order is
// read a mebibyte per call, one in another order an entry per call.
#pragma once

#include <cstdint>
#include <span>

#include "format/format.h"

namespace tl2 {

class PatchSource;

class ReadAhead {
public:
    static constexpr std::uint64_t readAheadSlack = 4096;

    ReadAhead(PatchSource& patch, std::span<unsigned char> buffer)
        : patch_(patch), buffer_(buffer) {}

    // count bytes at offset inside the data of an entry, count at most the
    // buffer's size; empty when the read failed or came back short. next:
    // the records that follow the entry's in the index, as far as they are
    // at hand, which a fill may take in.
    std::span<const unsigned char> bytes(std::span<const IndexRecord> next, std::uint64_t offset,
                                         std::uint32_t count);

private:
    // Where a fill that must hold [offset, offset + count) ends.
    std::uint64_t fillEnd(std::span<const IndexRecord> next, std::uint64_t offset,
                          std::uint32_t count) const;

    PatchSource& patch_;
    std::span<unsigned char> buffer_;
    std::uint64_t start_ = 0;  // the file offset of the buffer's first byte
    std::uint64_t filled_ = 0;
};

}  // namespace tl2
