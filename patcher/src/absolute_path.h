// The absolute paths of the files a patch names: a folder and a relative path
// joined, resolved as the system resolves them, and held to a path field.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tl2::patcher {

// The absolute form of folder, ending in its separator; nothing when it does
// not fit a path field.
std::optional<std::string> absoluteFolder(std::string_view folder);

// The absolute path of relative inside folder (an absoluteFolder); nothing
// when it does not fit a path field, never cut short, or when it resolves to
// the folder itself or outside it.
std::optional<std::string> absolutePathInside(const std::string& folder, std::string_view relative);

}  // namespace tl2::patcher
