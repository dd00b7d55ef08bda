// What a file must be to count as undamaged: its size and the XXH3 (64-bit)
// checksum of its bytes. XXH3 runs at memory speed, so checking a file costs
// about what reading it costs; it finds damage in transfer, and nothing
// shields it from a deliberate change.
#pragma once

#include <tl2/platform/file.h>

#include <cstdint>
#include <functional>
#include <optional>

namespace tl2::patcher {

struct FileChecksum {
    std::uint64_t size = 0;
    std::uint64_t xxh3 = 0;

    bool operator==(const FileChecksum&) const = default;
};

// The bytes are read from the start in pieces of this size.
inline constexpr std::uint32_t checksumPieceSize = 1u << 20;

// Reads size bytes of file from its start, calling betweenPieces after each
// piece (long reads keep windows alive through it). Nothing when a read
// fails or the file ends before size bytes.
std::optional<std::uint64_t> checksumOfBytes(platform::File& file, std::uint64_t size,
                                             const std::function<void()>& betweenPieces = {});

// The size and checksum of the file at path; nothing when it cannot be
// opened or read.
std::optional<FileChecksum> checksumOfFile(const char* path,
                                           const std::function<void()>& betweenPieces = {});

}  // namespace tl2::patcher
