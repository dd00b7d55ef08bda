/*
 * Maps an entry's byte offsets onto fixed-size pool blocks. copyIn and copyOut cut a range at
 * block borders, and copyIn calls takeBlock when it reaches the first byte behind the blocks held.
 * release returns the blocks and may run repeatedly.
 */
#include "entries/writer_blocks.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace tl2 {

void WriterBlocks::release() noexcept {
    for (unsigned char* block : blocks_) {
        pool_.give(block);
    }
    // Leaves nothing for a second release, such as the destructor's, to give back twice.
    blocks_.clear();
}

bool WriterBlocks::takeBlock() {
    // Room first: a block taken must never be lost.
    if (blocks_.size() == blocks_.capacity()) {
        try {
            // Room grows from 16 to 32 to 64 pointers, and push_back below then has no need to
            // allocate.
            blocks_.reserve(std::max<std::size_t>(16, 2 * blocks_.capacity()));
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    unsigned char* block = pool_.take();
    if (block == nullptr) {
        return false;
    }
    blocks_.push_back(block);
    return true;
}

std::uint32_t WriterBlocks::copyIn(std::uint64_t offset, const void* data, std::uint32_t count) {
    const auto* from = static_cast<const unsigned char*>(data);
    std::uint32_t copied = 0;
    while (copied < count) {
        const std::uint64_t at = offset + copied;
        // With one block held, byte 65,536 lies in block 1, which equals the count, so a block is
        // taken.
        if (at / blockSize == blocks_.size() && !takeBlock()) {
            break;
        }
        const auto inBlock = static_cast<std::uint32_t>(at % blockSize);
        // Ten bytes at offset 65,530 split into 6 at the end of block 0 and 4 at the start of
        // block 1.
        const std::uint32_t piece = std::min(count - copied, blockSize - inBlock);
        std::memcpy(blocks_[at / blockSize] + inBlock, from + copied, piece);
        copied += piece;
    }
    return copied;
}

void WriterBlocks::copyOut(std::uint64_t offset, void* data, std::uint32_t count) const {
    auto* to = static_cast<unsigned char*>(data);
    std::uint32_t copied = 0;
    while (copied < count) {
        const std::uint64_t at = offset + copied;
        const auto inBlock = static_cast<std::uint32_t>(at % blockSize);
        const std::uint32_t piece = std::min(count - copied, blockSize - inBlock);
        std::memcpy(to + copied, blocks_[at / blockSize] + inBlock, piece);
        copied += piece;
    }
}

}  // namespace tl2
