// The weight of the font a control draws with, in whichever process it lives.
#pragma once

#include <windows.h>

namespace tl2::patcher::e2e {

inline constexpr int unreadableWeight = -1;

// The weight of the control's font as its description gives it (700 bold,
// 400 normal, 0 a font that leaves the weight to the system, which draws it
// normal), or unreadableWeight. For a window of another process, the font
// probe's hook is set on the window's thread (once) and asked.
int fontWeightOf(HWND control);

}  // namespace tl2::patcher::e2e
