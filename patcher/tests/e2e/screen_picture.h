// Pictures of the virtual display, taken by ImageMagick's import on the Unix
// side. Wine starts Unix programs but hands back no process to wait for, so
// the picture is written under a temporary name and renamed once complete.
#pragma once

#include <windows.h>

#include <string>

namespace tl2::patcher::e2e {

// Saves the screen area as a PNG at unixPath (a path without blanks or
// quotes); false when no picture arrived within 30 seconds.
bool saveScreenPicture(const RECT& area, const std::string& unixPath);

}  // namespace tl2::patcher::e2e
