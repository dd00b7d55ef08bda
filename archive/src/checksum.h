// CRC-32 (the polynomial of zip and PNG), to tell a complete record of the
// merge's journal from one that a crash cut short.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tl2 {

// The checksum of size bytes, continuing from crc (0 to start).
std::uint32_t crc32(const void* data, std::size_t size, std::uint32_t crc = 0);

}  // namespace tl2
