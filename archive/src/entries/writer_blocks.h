// The memory of an entry writer: up to 16,384 blocks of 64 KiB from its
// archive's block pool. Entry byte p lies in block p / 65,536 at offset
// p % 65,536. Writes never leave a gap, so the blocks held are always the
// first ones, and a block is taken when it is first written. Blocks never
// move, so an entry grows without copying what it already holds.
#pragma once

#include <tl2/archive.h>

#include <cstdint>
#include <vector>

#include "base/block_pool.h"

namespace tl2 {

class WriterBlocks {
public:
    static constexpr std::uint32_t blockSize = BlockPool::blockSize;
    static constexpr std::uint32_t blockCount = 16384;
    // The most an entry can hold.
    static constexpr std::uint64_t capacity = std::uint64_t{blockSize} * blockCount;
    static_assert(capacity == maxEntrySize);

    explicit WriterBlocks(BlockPool& pool) : pool_(pool) {}
    ~WriterBlocks() { release(); }
    WriterBlocks(const WriterBlocks&) = delete;
    WriterBlocks& operator=(const WriterBlocks&) = delete;

    // Copies count bytes from data to offset; offset must not lie past the
    // bytes written so far, and offset + count not past capacity. Stops at
    // the first block that cannot be obtained and returns the bytes copied up
    // to it.
    std::uint32_t copyIn(std::uint64_t offset, const void* data, std::uint32_t count);

    // Copies count bytes at offset into data; every block the range touches
    // must have been written.
    void copyOut(std::uint64_t offset, void* data, std::uint32_t count) const;

    // Block index; it must be held.
    const unsigned char* block(std::uint32_t index) const { return blocks_[index]; }
    std::uint32_t heldBlocks() const { return static_cast<std::uint32_t>(blocks_.size()); }

    // Gives every block back to the pool; the pool must outlive this call.
    void release() noexcept;

private:
    bool takeBlock();

    BlockPool& pool_;
    std::vector<unsigned char*> blocks_;
};

}  // namespace tl2
