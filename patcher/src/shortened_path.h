// A path too long for its place, shortened in the middle as the system's own
// copy dialogs do: the drive (or server and share), "...", then as many of
// the last folders as fit, and the file's name, which always stays.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace tl2::patcher {

// Whether a text fits its place.
using TextFits = std::function<bool(std::string_view text)>;

// path itself when it fits; otherwise its root, "\...\" and the longest
// tail of its parts that fits, at least its last part (then even when that
// does not fit: the place cuts it). A path of one part is never shortened.
std::string shortenPathInTheMiddle(std::string_view path, const TextFits& fits);

}  // namespace tl2::patcher
