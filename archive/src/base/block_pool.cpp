/*
 * Reuses returned blocks through a mutex-guarded stack, so the block given back last is handed out
 * first.
 */
#include "base/block_pool.h"

#include <tl2/platform/system.h>

namespace tl2 {

BlockPool::BlockPool() {
    kept_.reserve(keptBlocks);
}

BlockPool::~BlockPool() {
    for (unsigned char* block : kept_) {
        platform::freePages(block, blockSize);
    }
}

unsigned char* BlockPool::take() {
    {
        std::lock_guard guard(mutex_);
        if (!kept_.empty()) {
            unsigned char* block = kept_.back();
            kept_.pop_back();
            return block;
        }
    }
    // The lock's scope has ended, so other threads can use the pool while the system maps pages.
    return static_cast<unsigned char*>(platform::allocatePages(blockSize));
}

void BlockPool::give(unsigned char* block) noexcept {
    {
        std::lock_guard guard(mutex_);
        if (kept_.size() < keptBlocks) {
            kept_.push_back(block);
            return;
        }
    }
    platform::freePages(block, blockSize);
}

}  // namespace tl2
