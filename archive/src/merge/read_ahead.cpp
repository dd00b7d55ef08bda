/*
 * Serves entry data from one buffer: bytes refills it on a miss, and fillEnd decides how many
 * following records that read takes in.
 */
#include "merge/read_ahead.h"

#include "merge/patch_source.h"

namespace tl2 {

std::span<const unsigned char> ReadAhead::bytes(std::span<const IndexRecord> next,
                                                std::uint64_t offset, std::uint32_t count) {
    if (offset < start_ || offset + count > start_ + filled_) {
        const std::uint64_t end = fillEnd(next, offset, count);
        // Emptied first, so that a failed read, which may have overwritten part of the buffer, is
        // not taken for a hit later.
        filled_ = 0;
        if (!patch_.readAt(offset, buffer_.data(), static_cast<std::uint32_t>(end - offset))) {
            return {};
        }
        start_ = offset;
        filled_ = end - offset;
    }
    return buffer_.subspan(offset - start_, count);
}

std::uint64_t ReadAhead::fillEnd(std::span<const IndexRecord> next, std::uint64_t offset,
                                 std::uint32_t count) const {
    std::uint64_t end = offset + count;
    for (const IndexRecord& record : next) {
        const std::uint64_t recordEnd = record.dataOffset + record.size;
        // The first test keeps the unsigned gap from wrapping. With end at 1500, a 300-byte record
        // at 1600 moves it to 1900 if the buffer has room; one at 1400 stops the fill.
        if (record.dataOffset < end || record.dataOffset - end > readAheadSlack ||
            recordEnd - offset > buffer_.size()) {
            break;
        }
        end = recordEnd;
    }
    return end;
}

}  // namespace tl2
