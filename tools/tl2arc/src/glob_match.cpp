#include "glob_match.h"

#include <optional>

namespace tl2arc {
namespace {

// Whether c is in the set that opens at pattern[0] == '['; the set's end
// follows. Nothing when the set is not closed: '[' then stands for itself.
std::optional<bool> inSet(std::string_view pattern, char c, std::size_t& end) {
    std::size_t i = 1;
    const bool negated = i < pattern.size() && pattern[i] == '!';
    if (negated) ++i;
    bool found = false;
    // A ']' right after the opening is a member, not the end.
    for (std::size_t first = i; i < pattern.size() && (pattern[i] != ']' || i == first); ++i) {
        if (i + 2 < pattern.size() && pattern[i + 1] == '-' && pattern[i + 2] != ']') {
            found = found || (pattern[i] <= c && c <= pattern[i + 2]);
            i += 2;
        } else {
            found = found || pattern[i] == c;
        }
    }
    if (i >= pattern.size()) return std::nullopt;
    end = i + 1;
    return found != negated;
}

}  // namespace

bool globMatches(std::string_view pattern, std::string_view text) {
    // The last '*' and the text position it was tried at: on a mismatch it
    // takes one character more.
    std::optional<std::size_t> starPattern;
    std::size_t starText = 0;
    std::size_t p = 0;
    std::size_t t = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starPattern = ++p;
            starText = t;
            continue;
        }
        std::size_t next = p + 1;
        bool matched = false;
        if (p < pattern.size()) {
            if (pattern[p] == '?') {
                matched = true;
            } else if (pattern[p] == '[') {
                std::size_t setEnd = 1;
                matched = inSet(pattern.substr(p), text[t], setEnd).value_or(text[t] == '[');
                next = p + setEnd;
            } else {
                matched = pattern[p] == text[t];
            }
        }
        if (matched) {
            p = next;
            ++t;
        } else if (starPattern) {
            p = *starPattern;
            t = ++starText;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

}  // namespace tl2arc
