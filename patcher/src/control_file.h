// The run's first step: finding, reading and checking the control file.
#pragma once

#include <cstdint>

#include "patch_control.h"
#include "ui.h"

namespace tl2::patcher {

inline constexpr char controlFileName[] = "patch.dat";

// The control file is read whole into a buffer of this size that keeps at
// least one NUL behind it; a larger file is refused unread.
inline constexpr std::uint64_t controlFileBufferSize = 16384;

// Reads patch.dat from the current directory (the patch folder) into control
// and checks it. Its title becomes the status window's caption, even when
// the file is then refused. False after telling the user: dialog 107 with the
// file's full path when it cannot be opened (or with "patch.dat" alone when
// the current directory is unknown or too long for that path), dialog 114
// when the file is too large, cannot be read, breaks the format or names no
// version. Memory that runs out counts as a path that is unknown, a file that
// cannot be opened or one that cannot be read, whichever was being done.
bool loadControlFile(Ui& ui, PatchControl& control);

}  // namespace tl2::patcher
