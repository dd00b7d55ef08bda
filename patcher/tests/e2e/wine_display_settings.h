// Settings of the Wine prefix for the programs the tests show windows of.
#pragma once

namespace tl2::patcher::e2e {

// The virtual display has no window manager, and Wine waits for one up to two
// seconds whenever a window is hidden. Tells Wine, for the program with this
// file name only, to place its windows itself. Takes effect in a process that
// has not shown a window yet. False when the setting could not be written.
bool placeWindowsWithoutWindowManager(const char* programFileName);

}  // namespace tl2::patcher::e2e
