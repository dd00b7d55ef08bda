/*
 * Words the messages for bad usage and guesses what a mistyped command or option was meant to be.
 * An edit distance ranks the known names in nearestName, on which both the unknown-command text
 * and the hints for surplus options rest. The text functions only build strings; printUsageError
 * alone writes, to the console's error stream.
 */
#include "usage.h"

#include <fmt/format.h>
#include <fmt/ostream.h>
#include <fmt/ranges.h>

#include <algorithm>

namespace tl2arc {
namespace {

// Edits between a and b: insertions, deletions, substitutions and swaps of
// two neighbours (the commonest slips when typing).
std::size_t editDistance(std::string_view a, std::string_view b) {
    // d[i][j] is the distance between the first i letters of a and the first j of b. The extra row
    // and column stand for the empty prefix, so an empty string needs no special case.
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            // A swap costs one step from the prefixes before both letters: "lsit" against "list"
            // gives 1, where two substitutions would give 2.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
    }
    return d[a.size()][b.size()];
}

}  // namespace

void printUsageError(const Console& console, const std::string& command,
                     const std::string& message) {
    if (command.empty()) {
        fmt::print(console.err, "tl2arc: {}\nRun \"tl2arc --help\" for the commands.\n", message);
    } else {
        fmt::print(console.err, "tl2arc: {}: {}\nRun \"tl2arc {} --help\" for its usage.\n",
                   command, message, command);
    }
}

std::optional<std::string> nearestName(std::string_view typed,
                                       const std::vector<std::string>& names) {
    // Two slips at most, and never more than a third of what was typed.
    const std::size_t allowed =
        std::min<std::size_t>(2, std::max<std::size_t>(1, typed.size() / 3));
    std::optional<std::string> best;
    // Starting one above the limit makes the strict comparison below admit only distances within
    // it; on a tie the earlier name stays. Up to five typed letters allow one step, six or more
    // allow two.
    std::size_t bestDistance = allowed + 1;
    for (const std::string& name : names) {
        const std::size_t distance = editDistance(typed, name);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = name;
        }
    }
    return best;
}

std::string unknownCommandText(const std::string& typed, const std::vector<std::string>& names) {
    const auto nearest = nearestName(typed, names);
    if (!nearest) return fmt::format("unknown command \"{}\"", typed);
    return fmt::format("unknown command \"{}\"; did you mean \"{}\"?", typed, *nearest);
}

namespace {

// A known option left over was given before its command, where the parser
// does not look for it.
std::string optionHint(const std::string& word, const std::vector<std::string>& knownOptions) {
    if (std::find(knownOptions.begin(), knownOptions.end(), word) != knownOptions.end()) {
        return word + " (before the command; it goes after it)";
    }
    // A letter after one dash is too short to tell a slip from another option.
    const auto nearest = word.size() > 2 ? nearestName(word, knownOptions) : std::nullopt;
    return nearest ? fmt::format("{} (did you mean {}?)", word, *nearest) : word;
}

}  // namespace

std::string surplusText(const std::vector<std::string>& surplus,
                        const std::vector<std::string>& knownOptions) {
    std::vector<std::string> options;
    std::vector<std::string> arguments;
    for (const std::string& word : surplus) {
        // An empty word or a lone "-" counts as an argument.
        if (word.size() < 2 || word[0] != '-') {
            arguments.push_back(word);
            continue;
        }
        options.push_back(optionHint(word, knownOptions));
    }
    // Options come before arguments in the text, whatever their order on the command line; an
    // empty surplus gives an empty text.
    std::vector<std::string> parts;
    if (!options.empty()) {
        parts.push_back(fmt::format("unknown option{} {}", options.size() == 1 ? "" : "s",
                                    fmt::join(options, " ")));
    }
    if (!arguments.empty()) {
        parts.push_back(fmt::format("unexpected argument{}: {}", arguments.size() == 1 ? "" : "s",
                                    fmt::join(arguments, " ")));
    }
    return fmt::format("{}", fmt::join(parts, "; "));
}

}  // namespace tl2arc
