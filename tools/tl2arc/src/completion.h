// Shell completion, made from the command line's own definition so that it
// never falls behind: subcommands in the first place, each subcommand's
// options after a "-", file names otherwise.
#pragma once

#include <CLI/CLI.hpp>
#include <string>

namespace tl2arc {

// A bash script that defines the completion of tl2arc; load it with
// `source <(tl2arc completion bash)`.
std::string bashCompletion(const CLI::App& app);

}  // namespace tl2arc
