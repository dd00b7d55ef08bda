// Where a command reads "-" from (in) and writes: its results on out,
// messages and the progress bar on err. A bar is drawn only when err is a terminal, and a table's
// header line only when out is one, so that redirected output stays clean.
#pragma once

#include <istream>
#include <ostream>

namespace tl2arc {

// -q keeps only results, warnings and errors; -v adds detail.
enum class Verbosity { quiet, normal, verbose };

struct Console {
    std::ostream& out;
    std::ostream& err;
    bool errIsTerminal = false;
    bool outIsTerminal = false;
    std::istream* in = nullptr;  // none: nothing to read
    Verbosity verbosity = Verbosity::normal;

    // Where a command tells what it did, as against what it was asked to
    // show: out, or nowhere when quiet.
    std::ostream& report() const;
    bool verbose() const { return verbosity == Verbosity::verbose; }
    bool quiet() const { return verbosity == Verbosity::quiet; }
};

}  // namespace tl2arc
