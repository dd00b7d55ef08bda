// The progress callback that compress() without arguments uses.
#pragma once

#include <cstdint>

namespace tl2 {

// Writes the name and a line feed to the handle given as context, a standard
// output handle of the platform layer; failed writes (no console, a closed
// pipe) are ignored and never end the process.
void defaultCompressCallback(std::int32_t place, std::int32_t count, const char* name,
                             void* context);

}  // namespace tl2
