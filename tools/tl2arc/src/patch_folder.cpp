/*
 * Converts between control-file paths and local ones: "data\a.txt" under base becomes
 * base/data/a.txt, and controlPath joins the parts again with backslashes; an empty path gives an
 * empty string.
 */
#include "patch_folder.h"

#include <algorithm>

namespace tl2arc {

namespace fs = std::filesystem;

fs::path localPath(const fs::path& base, std::string_view controlPath) {
    std::string generic(controlPath);
    std::replace(generic.begin(), generic.end(), '\\', '/');
    return base / fs::path(generic);
}

std::string controlPath(const fs::path& relative) {
    std::string joined;
    for (const fs::path& part : relative) {
        if (!joined.empty()) joined += '\\';
        joined += part.string();
    }
    return joined;
}

}  // namespace tl2arc
