/*
 * Turns transfers that may come back short into all-or-nothing results; the span overloads split
 * long lengths into pieces and pass each to the pointer overloads.
 */
#include "base/exact_io.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace tl2 {

bool readExact(platform::File& file, std::uint64_t offset, void* buffer, std::uint32_t count) {
    std::uint32_t got = 0;
    return file.readAt(offset, buffer, count, &got) && got == count;
}

bool writeExact(platform::File& file, std::uint64_t offset, const void* buffer,
                std::uint32_t count) {
    std::uint32_t put = 0;
    return file.writeAt(offset, buffer, count, &put) && put == count;
}

namespace {
// 1 GiB fits the 32-bit count of a single call, which a span's length may exceed.
constexpr std::size_t largestTransfer = 1u << 30;
}

bool readExact(platform::File& file, std::uint64_t offset, std::span<unsigned char> bytes) {
    for (std::size_t done = 0; done < bytes.size(); done += largestTransfer) {
        // A 2.5 GiB span goes as 1, 1 and 0.5 GiB; an empty one succeeds without a read.
        const auto count =
            static_cast<std::uint32_t>(std::min(largestTransfer, bytes.size() - done));
        if (!readExact(file, offset + done, bytes.data() + done, count)) return false;
    }
    return true;
}

bool writeExact(platform::File& file, std::uint64_t offset, std::span<const unsigned char> bytes) {
    for (std::size_t done = 0; done < bytes.size(); done += largestTransfer) {
        const auto count =
            static_cast<std::uint32_t>(std::min(largestTransfer, bytes.size() - done));
        // Stops at the first failed piece; the pieces before it stay written, so false does not
        // mean the file is unchanged.
        if (!writeExact(file, offset + done, bytes.data() + done, count)) return false;
    }
    return true;
}

void pauseBeforeHeaderRetry() {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

}  // namespace tl2
