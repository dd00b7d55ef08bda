// The controls that show a path (the copy window's source and destination,
// the missing or damaged file) are drawn by their dialog: their text stays
// the whole path, and what they show is shortened in the middle to fit.
#pragma once

#include <windows.h>

namespace tl2::patcher {

// Draws the owner-drawn static control of item in its font and colours.
void drawPathControl(const DRAWITEMSTRUCT& item);

}  // namespace tl2::patcher
