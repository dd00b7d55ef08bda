// Walks through the index by positions (in file order, say) reach its records
// all over the array, a cache miss each. Asking for the record a walk will
// reach a few steps later lets those misses overlap instead of queueing.
#pragma once

#include <cstddef>

namespace tl2 {

inline constexpr std::size_t prefetchDistance = 16;

inline void prefetchForReading(const void* address) {
    __builtin_prefetch(address, 0);
}

inline void prefetchForWriting(const void* address) {
    __builtin_prefetch(address, 1);
}

}  // namespace tl2
