// Where a command writes: its results on out, messages and the progress bar
// on err. A bar is drawn only when err is a terminal, and a table's header
// line only when out is one, so that redirected output stays clean.
#pragma once

#include <ostream>

namespace tl2arc {

struct Console {
    std::ostream& out;
    std::ostream& err;
    bool errIsTerminal = false;
    bool outIsTerminal = false;
};

}  // namespace tl2arc
