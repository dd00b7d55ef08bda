/*
 * Splits a byte range at block boundaries and copies it piece by piece into or out of the table.
 * Writing obtains a block on first touch; reading takes the pointer as it stands, so a range must
 * be written before it is read.
 */
#include "writer_blocks.h"

#include <tl2/platform/system.h>

#include <algorithm>
#include <cstring>

namespace tl2 {

WriterBlocks::~WriterBlocks() {
    for (unsigned char* block : blocks_) {
        if (block != nullptr) {
            platform::freePages(block, blockSize);
        }
    }
}

std::uint32_t WriterBlocks::copyIn(std::uint64_t offset, const void* data, std::uint32_t count) {
    const auto* from = static_cast<const unsigned char*>(data);
    std::uint32_t copied = 0;
    while (copied < count) {
        const std::uint64_t at = offset + copied;
        // A reference to the slot, so that a new block enters the table at once and the destructor
        // frees it.
        unsigned char*& block = blocks_[at / blockSize];
        if (block == nullptr) {
            block = static_cast<unsigned char*>(platform::allocatePages(blockSize));
            if (block == nullptr) {
                break;
            }
        }
        const auto inBlock = static_cast<std::uint32_t>(at % blockSize);
        // Ten bytes at offset 65,530 go as 6 to the end of block 0 and 4 to the start of block 1.
        const std::uint32_t piece = std::min(count - copied, blockSize - inBlock);
        std::memcpy(block + inBlock, from + copied, piece);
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
