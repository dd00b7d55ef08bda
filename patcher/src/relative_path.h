// Paths that a patch names are joined to the patch folder and the installation
// folder; only a plain relative path is sure to stay inside them.
#pragma once

#include <string_view>

namespace tl2::patcher {

// True when path is a relative path of ordinary names: it does not start with
// a separator ("\" or "/"), contains no ":", has no empty, "." or ".." part, no
// part ending in "." (the file system drops such dots), and no part that
// names a device (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9, CONIN$,
// CONOUT$, in any letter case and with any extension).
bool isSafeRelativePath(std::string_view path);

}  // namespace tl2::patcher
