/*
 * Keeps a running XXH3 state in the object; value reads the digest without ending it, so more
 * bytes may be added afterwards.
 */
#include "journal/checksum.h"

namespace tl2 {

Checksum::Checksum() {
    XXH3_INITSTATE(&state_);
    XXH3_64bits_reset(&state_);
}

void Checksum::add(const void* data, std::size_t size) {
    XXH3_64bits_update(&state_, data, size);
}

std::uint64_t Checksum::value() const {
    return XXH3_64bits_digest(&state_);
}

std::uint64_t checksumOf(const void* data, std::size_t size) {
    return XXH3_64bits(data, size);
}

}  // namespace tl2
