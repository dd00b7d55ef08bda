// The memory of an entry writer: a fixed table of 16,384 blocks of 64 KiB.
// Entry byte p lies in block p / 65,536 at offset p % 65,536. A block is
// obtained from the system as committed, zero-filled pages when it is first
// written, and all of them go back with the table. Blocks never move, so an
// entry grows without reallocating or copying what it already holds.
#pragma once

#include <tl2/archive.h>

#include <array>
#include <cstdint>

namespace tl2 {

class WriterBlocks {
public:
    static constexpr std::uint32_t blockSize = 65536;
    static constexpr std::uint32_t blockCount = 16384;
    // The most an entry can hold.
    static constexpr std::uint64_t capacity = std::uint64_t{blockSize} * blockCount;
    static_assert(capacity == maxEntrySize);

    WriterBlocks() = default;
    ~WriterBlocks();
    WriterBlocks(const WriterBlocks&) = delete;
    WriterBlocks& operator=(const WriterBlocks&) = delete;

    // Copies count bytes from data to offset; offset + count must not pass
    // capacity. Stops at the first block that cannot be obtained and returns
    // the bytes copied up to it.
    std::uint32_t copyIn(std::uint64_t offset, const void* data, std::uint32_t count);

    // Copies count bytes at offset into data; every block the range touches
    // must have been written.
    void copyOut(std::uint64_t offset, void* data, std::uint32_t count) const;

    // Block index, or null when it was never written.
    const unsigned char* block(std::uint32_t index) const { return blocks_[index]; }

private:
    std::array<unsigned char*, blockCount> blocks_{};
};

}  // namespace tl2
