// Clicks as the user makes them, posted to a window of any process.
#pragma once

#include <windows.h>

namespace tl2::patcher::e2e {

// A click on the close box (the system menu's Close) instead of a button.
inline constexpr int closeBox = -2;

// Clicks the button with this identifier in window, or its close box, by
// posting what the click sends.
void clickButton(HWND window, int button);

}  // namespace tl2::patcher::e2e
