// Bytes that differ from chunk to chunk, so that a chunk written twice, left
// out or put in the wrong place shows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tl2::patcher::e2e {

// size bytes from a generator seeded with seed: the same seed, the same bytes.
std::string varied(std::size_t size, std::uint32_t seed);

}  // namespace tl2::patcher::e2e
