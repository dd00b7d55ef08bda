/*
 * Fills a string from a linear congruential generator, taking bits 16 to 23 of each state because
 * the lowest bits repeat after short periods.
 */
#include "varied_bytes.h"

namespace tl2::patcher::e2e {

std::string varied(std::size_t size, std::uint32_t seed) {
    std::string bytes(size, '\0');
    for (char& byte : bytes) {
        seed = seed * 1103515245u + 12345u;
        byte = static_cast<char>(seed >> 16);
    }
    return bytes;
}

}  // namespace tl2::patcher::e2e
