// What a window shows at one moment, read from outside the program that owns
// it: caption, and each control's identifier, class, text, enabled state and
// whether its font is bold. Texts are UTF-8.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace tl2::patcher::e2e {

struct ControlSnapshot {
    int id = 0;
    std::string className;
    std::string text;
    bool enabled = false;
    int fontWeight = 0;  // see fontWeightOf

    bool bold() const { return fontWeight >= FW_BOLD; }
};

struct WindowSnapshot {
    HWND handle = nullptr;
    HWND owner = nullptr;
    std::string caption;
    RECT bounds{};  // on the screen
    std::vector<ControlSnapshot> controls;

    // The control with this identifier; fails the calling test when missing.
    const ControlSnapshot& control(int id) const;
    bool hasControl(int id) const;
    // The texts of the controls with this class name, in the window's order.
    std::vector<std::string> textsOf(const std::string& className) const;
};

WindowSnapshot snapshotWindow(HWND window);

// A window's text (a caption, a control's text), asked of the window itself.
std::string windowText(HWND window);

// The visible top-level windows of a process, bottom to top.
std::vector<HWND> visibleWindowsOf(DWORD processId);

}  // namespace tl2::patcher::e2e
