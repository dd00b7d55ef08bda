// What a file opened for a sync to come does with its writes: once a run of
// writes that follow each other reaches a mebibyte, it asks the kernel to
// start writing that run to the disk and goes on without waiting
// (sync_file_range on Linux; nothing where the system has no such call), so
// that the sync finds little left to do. A mebibyte because the journal
// syncs the archive after every window of the compaction, and what a window
// leaves short of a run is written only once the sync asks for it. Only a hint: what the file holds
// does not change, and a failure of the hint is not one of the write.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

namespace tl2::platform {

class WriteBehind {
public:
    void start() { started_.store(true, std::memory_order_relaxed); }

    // count bytes were written at offset through fd.
    void wrote(int fd, std::uint64_t offset, std::uint64_t count);

private:
    static constexpr std::uint64_t runToHandOver = 1u << 20;

    void handOver(int fd);

    std::atomic<bool> started_{false};
    std::mutex mutex_;
    std::uint64_t runStart_ = 0;  // the run not yet handed to the kernel
    std::uint64_t runEnd_ = 0;
};

}  // namespace tl2::platform
