// tl2arc, the archive tool for patch authors: subcommands in the manner of
// git, a --help for each. Exit codes: 0 success, 1 a failure (one line on the
// error stream naming the file and the cause), 2 bad usage.
#pragma once

#include "console.h"

namespace tl2arc {

inline constexpr int exitSuccess = 0;
inline constexpr int exitFailure = 1;
inline constexpr int exitUsage = 2;
// diff without an output, as diff and git diff --exit-code: 0 equal, 1
// different, 2 trouble (a failure too).
inline constexpr int exitDifferent = 1;

int runTool(int argc, const char* const* argv, const Console& console);

}  // namespace tl2arc
