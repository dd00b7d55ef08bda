// The journal's checksums: the 64-bit XXH3 of xxHash (Debian's
// libxxhash-dev, used header-only). It runs near memory speed, where a CRC-32
// takes several times as long: the merge checksums its whole merged index
// (67 MiB on the largest benchmark workload) and every byte that a window
// copies through the journal. A checksum tells a whole record from one that a
// crash cut short or tore; it is no defence against a crafted file.
#pragma once

#include <xxhash.h>

#include <cstddef>
#include <cstdint>

namespace tl2 {

// A checksum made from pieces; the same value whatever the pieces' lengths.
class Checksum {
public:
    Checksum();
    Checksum(const Checksum&) = delete;
    Checksum& operator=(const Checksum&) = delete;

    void add(const void* data, std::size_t size);
    std::uint64_t value() const;

private:
    XXH3_state_t state_;
};

// The checksum of size bytes at once.
std::uint64_t checksumOf(const void* data, std::size_t size);

}  // namespace tl2
