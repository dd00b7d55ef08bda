#include "base/interface_guard.h"

#include <tl2/platform/system.h>

#include <cstdio>

namespace tl2 {

void reportFault(const char* operation) noexcept {
    // A fixed buffer: reporting must not allocate, since it often follows a
    // failed allocation. Operation names are short.
    char line[96];
    std::snprintf(line, sizeof line, "Exception in %s.\n", operation);
    try {
        platform::debugOutput(line);
    } catch (...) {
        // Nowhere left to report to.
    }
}

}  // namespace tl2
