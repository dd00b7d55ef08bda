#include "console.h"

namespace tl2arc {

std::ostream& Console::report() const {
    // A stream without a buffer swallows what is written to it.
    static std::ostream nowhere(nullptr);
    return quiet() ? nowhere : out;
}

}  // namespace tl2arc
