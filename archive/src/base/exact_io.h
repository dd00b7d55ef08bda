// Positioned transfers on a platform file that count only when complete, and
// the brief retry of header reads.
#pragma once

#include <tl2/platform/file.h>

#include <cstdint>
#include <span>

namespace tl2 {

// The buffer of the library's copies (compaction moves, a merge's entry
// transfers, recovery): few system calls per mebibyte, little against the
// largest entry.
inline constexpr std::uint32_t copyBufferSize = 1u << 20;

// True only when the read succeeded and all count bytes arrived.
bool readExact(platform::File& file, std::uint64_t offset, void* buffer, std::uint32_t count);

// True only when the write succeeded and all count bytes were written.
bool writeExact(platform::File& file, std::uint64_t offset, const void* buffer,
                std::uint32_t count);

// The same for any length, in pieces that one call can carry.
bool readExact(platform::File& file, std::uint64_t offset, std::span<unsigned char> bytes);
bool writeExact(platform::File& file, std::uint64_t offset, std::span<const unsigned char> bytes);

inline constexpr int headerReadAttempts = 5;

void pauseBeforeHeaderRetry();

// While another handle holds the header lock, reads of the first 64 bytes fail
// for a moment (the lock is mandatory on Windows). A header read that failed
// is therefore tried again a few times, 10 ms apart; one that succeeded but
// came back short (a file shorter than a header) is final at once. readSome
// reads count bytes and says through its argument how many arrived.
template <class ReadSome>
bool retryHeaderRead(std::uint32_t count, ReadSome readSome) {
    for (int tries = 1;; ++tries) {
        std::uint32_t got = 0;
        if (readSome(&got)) {
            return got == count;
        }
        if (tries == headerReadAttempts) {
            return false;
        }
        pauseBeforeHeaderRetry();
    }
}

}  // namespace tl2
