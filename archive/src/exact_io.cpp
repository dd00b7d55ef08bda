/*
 * Wraps positioned file transfers so that a short one counts as a failure, and supplies the pause
 * between header attempts.
 */
#include "exact_io.h"

#include <chrono>
#include <thread>

namespace tl2 {

bool readExact(platform::File& file, std::uint64_t offset, void* buffer, std::uint32_t count) {
    std::uint32_t got = 0;
    // got is compared as well, because readAt may report success with fewer bytes than asked.
    return file.readAt(offset, buffer, count, &got) && got == count;
}

bool writeExact(platform::File& file, std::uint64_t offset, const void* buffer,
                std::uint32_t count) {
    std::uint32_t put = 0;
    return file.writeAt(offset, buffer, count, &put) && put == count;
}

void pauseBeforeHeaderRetry() {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

}  // namespace tl2
