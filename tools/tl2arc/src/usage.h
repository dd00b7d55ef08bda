// How bad usage is told, whatever found it (the parser or a command): one
// "tl2arc:" line saying what is wrong, and where to read on. Exit code 2.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console.h"

namespace tl2arc {

// command is empty when the fault is not within a subcommand.
void printUsageError(const Console& console, const std::string& command,
                     const std::string& message);

// The one of names closest to what was typed (a letter left out, added,
// changed or two swapped count as one step), when it is close enough to be
// what was meant.
std::optional<std::string> nearestName(std::string_view typed,
                                       const std::vector<std::string>& names);

// "unknown command "lsit"; did you mean "list"?"
std::string unknownCommandText(const std::string& typed, const std::vector<std::string>& names);

// "unknown option --jsn (did you mean --json?); unexpected arguments: a b c",
// each in the order given; knownOptions are those that could have been meant.
std::string surplusText(const std::vector<std::string>& surplus,
                        const std::vector<std::string>& knownOptions);

}  // namespace tl2arc
