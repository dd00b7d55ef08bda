#include "write_behind.h"

#include <fcntl.h>

namespace tl2::platform {

void WriteBehind::wrote(int fd, std::uint64_t offset, std::uint64_t count) {
    if (!started_.load(std::memory_order_relaxed) || count == 0) return;
    const std::lock_guard<std::mutex> lock(mutex_);
    if (offset != runEnd_) {
        // A write elsewhere (the header, say) starts a new run; what the
        // old one holds is left to the sync unless it is worth a hint.
        if (runEnd_ - runStart_ >= runToHandOver / 8) handOver(fd);
        runStart_ = offset;
    }
    runEnd_ = offset + count;
    if (runEnd_ - runStart_ >= runToHandOver) handOver(fd);
}

void WriteBehind::handOver(int fd) {
#ifdef __linux__
    static_cast<void>(::sync_file_range(fd, static_cast<off_t>(runStart_),
                                        static_cast<off_t>(runEnd_ - runStart_),
                                        SYNC_FILE_RANGE_WRITE));
#else
    static_cast<void>(fd);
#endif
    runStart_ = runEnd_;
}

}  // namespace tl2::platform
