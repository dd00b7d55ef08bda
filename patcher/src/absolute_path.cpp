/*
 * Resolves paths through the platform and gives nothing, rather than a shortened path, when the
 * result is too long.
 */
#include "absolute_path.h"

#include <tl2/platform/file.h>

#include "ascii.h"
#include "native_path.h"
#include "patch_control.h"

namespace tl2::patcher {
namespace {

std::optional<std::string> resolved(const std::string& path) {
    // One byte more than the longest path, for the terminating null.
    char full[maxPathLength + 1];
    if (path.size() > maxPathLength || !platform::fullPath(path.c_str(), full, sizeof full)) {
        return std::nullopt;
    }
    return std::string(full);
}

}  // namespace

std::optional<std::string> absoluteFolder(std::string_view folder) {
    std::optional<std::string> full = resolved(std::string(folder));
    if (!full) return std::nullopt;
    if (full->back() != pathSeparator) *full += pathSeparator;
    // Checked again because the added separator can push a path of exactly maxPathLength over the
    // limit.
    if (full->size() > maxPathLength) return std::nullopt;
    return full;
}

// The folder must end in its separator: the prefix "game/" then rejects "game2/x", which "game"
// would let through.
std::optional<std::string> absolutePathInside(const std::string& folder,
                                              std::string_view relative) {
    std::optional<std::string> full = resolved(folder + std::string(relative));
    // The file system compares names without regard to case.
    if (!full || full->size() <= folder.size() ||
        !equalsIgnoringCase(std::string_view(*full).substr(0, folder.size()), folder)) {
        return std::nullopt;
    }
    return full;
}

}  // namespace tl2::patcher
