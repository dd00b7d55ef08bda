// Paths that a patch names are joined to the patch folder and the installation
// folder; only a plain relative path is sure to stay inside them.
#pragma once

#include <string>
#include <string_view>

namespace tl2::patcher {

// The first thing that keeps a path from being a plain relative path.
enum class PathFault {
    none,
    colon,        // a drive ("c:") or an alternate data stream ("a:s")
    emptyPart,    // empty, a leading separator, two in a row, or one at the end
    currentPart,  // a "." part
    parentPart,   // a ".." part, which could climb out of the folder
    trailingDot,  // a part ending in ".", which the file system drops
    device,       // a part that names a device
};

// What is wrong with path as a relative path of ordinary names, checked part by
// part from the left ("\" and "/" separate). A device part is CON, PRN, AUX,
// NUL, COM1 to COM9, LPT1 to LPT9, CONIN$ or CONOUT$, in any letter case and
// with any extension.
PathFault findPathFault(std::string_view path);

// The fault in words, to follow the path's name: "has a \".\" part".
std::string describePathFault(PathFault fault, std::string_view path);

// True when findPathFault finds nothing.
bool isSafeRelativePath(std::string_view path);

}  // namespace tl2::patcher
