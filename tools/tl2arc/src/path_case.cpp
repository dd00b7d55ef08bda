/*
 * Finds paths that clash once case is ignored by keeping the first path seen under each folded
 * form.
 */
#include "path_case.h"

#include <algorithm>
#include <map>

namespace tl2arc {

std::string foldedCase(std::string_view path) {
    std::string folded(path);
    std::transform(folded.begin(), folded.end(), folded.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
    return folded;
}

std::vector<std::pair<std::string, std::string>> caseCollisions(
    const std::vector<std::string>& paths) {
    std::map<std::string, std::string> firstByFolded;
    std::vector<std::pair<std::string, std::string>> collisions;
    for (const std::string& path : paths) {
        const auto [first, inserted] = firstByFolded.emplace(foldedCase(path), path);
        // For "A", "a", "a" the pair ("A", "a") is reported twice, as the first spelling stays the
        // one compared with.
        if (!inserted && first->second != path) collisions.emplace_back(first->second, path);
    }
    return collisions;
}

}  // namespace tl2arc
