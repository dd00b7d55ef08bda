// The 64 KiB blocks that an archive's entry writers hold, taken from the
// system as committed pages. Blocks given back are kept, up to a few MiB, for
// the next writer, so that a run of commits (a merge) maps and unmaps pages
// only now and then rather than for every block of every entry.
//
// Thread safety: writers on several threads share one archive's pool.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace tl2 {

class BlockPool {
public:
    static constexpr std::uint32_t blockSize = 65536;
    static constexpr std::size_t keptBlocks = 64;  // 4 MiB

    BlockPool();
    ~BlockPool();  // every block must have been given back
    BlockPool(const BlockPool&) = delete;
    BlockPool& operator=(const BlockPool&) = delete;

    // A block of blockSize bytes with unspecified contents, or null when the
    // system has no pages for it.
    unsigned char* take();

    // Gives back a block from take; never fails.
    void give(unsigned char* block) noexcept;

private:
    std::mutex mutex_;
    std::vector<unsigned char*> kept_;  // capacity keptBlocks: giving never allocates
};

}  // namespace tl2
