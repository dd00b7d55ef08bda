/*
 * Builds a bash completion script from the command line's definition. Each subcommand adds its
 * name to one list and a case branch with its options to another, and both are put into a script
 * template.
 */
#include "completion.h"

#include <fmt/format.h>

namespace tl2arc {
namespace {

std::string optionNames(const CLI::App& command) {
    std::string names;
    for (const CLI::Option* option : command.get_options()) {
        for (const std::string& name : option->get_lnames()) names += " --" + name;
        for (const std::string& name : option->get_snames()) names += " -" + name;
    }
    // Each name was added with a blank before it, and the first blank is cut off. An empty string
    // has no position 1, so substr would throw.
    return names.empty() ? names : names.substr(1);
}

}  // namespace

std::string bashCompletion(const CLI::App& app) {
    std::string commands;
    std::string cases;
    // The empty filter asks for all defined subcommands; without an argument CLI11 returns only
    // the parsed ones.
    for (const CLI::App* command : app.get_subcommands({})) {
        commands += (commands.empty() ? "" : " ") + command->get_name();
        cases += fmt::format("        {}) options=\"{}\" ;;\n", command->get_name(),
                             optionNames(*command));
    }
    // Doubled braces come out of fmt::format as single ones for bash.
    return fmt::format(R"(# bash completion for {0}: source <({0} completion bash)
_{1}() {{
    local current=${{COMP_WORDS[COMP_CWORD]}} options=""
    if [ "$COMP_CWORD" -eq 1 ]; then
        COMPREPLY=($(compgen -W "{2} {3}" -- "$current"))
        return
    fi
    case ${{COMP_WORDS[1]}} in
{4}    esac
    if [[ $current == -* ]]; then
        COMPREPLY=($(compgen -W "$options" -- "$current"))
    else
        COMPREPLY=($(compgen -f -- "$current"))
    fi
}}
complete -o filenames -F _{1} {0}
)",
                       app.get_name(), "tl2arc_complete", commands, optionNames(app), cases);
}

}  // namespace tl2arc
