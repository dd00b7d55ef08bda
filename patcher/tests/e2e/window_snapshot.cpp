/*
 * Finds a process's visible top-level windows and copies what each shows into plain values that
 * stay readable after the window is gone. The Windows enumerations call back once per window, and
 * the LPARAM carries the address of the result being filled. Texts are fetched as UTF-16 with a
 * time limit and converted to UTF-8.
 */
#include "window_snapshot.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "font_weight.h"

namespace tl2::patcher::e2e {
namespace {

// Other processes' windows answer within this time or are taken as hung.
constexpr UINT answerTimeoutMs = 5000;

// The first conversion call only measures, the second fills. Empty text returns early because
// WideCharToMultiByte treats a length of 0 as an error.
std::string utf8(const std::wstring& text) {
    if (text.empty()) return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), size,
                        nullptr, nullptr);
    return result;
}

}  // namespace

// Asking the window itself also works across processes.
std::string windowText(HWND window) {
    // Room for 1023 characters and the terminator; longer text is cut.
    wchar_t buffer[1024] = {};
    DWORD_PTR length = 0;
    // A plain SendMessage would block the test for as long as the other process is stuck. A window
    // that does not answer gives an empty text, the same as one without text.
    if (!SendMessageTimeoutW(window, WM_GETTEXT, std::size(buffer),
                             reinterpret_cast<LPARAM>(buffer), SMTO_ABORTIFHUNG, answerTimeoutMs,
                             &length)) {
        return {};
    }
    return utf8(std::wstring(buffer, length));
}

namespace {

std::string className(HWND window) {
    char name[256] = {};
    GetClassNameA(window, name, sizeof name);
    return name;
}

ControlSnapshot snapshotControl(HWND control) {
    return {GetDlgCtrlID(control), className(control), windowText(control),
            IsWindowEnabled(control) != FALSE, fontWeightOf(control)};
}

// Returning TRUE keeps the enumeration going; FALSE would end it after this control.
BOOL CALLBACK addControl(HWND control, LPARAM snapshot) {
    reinterpret_cast<WindowSnapshot*>(snapshot)->controls.push_back(snapshotControl(control));
    return TRUE;
}

struct ProcessWindows {
    DWORD processId;
    std::vector<HWND> windows;
};

BOOL CALLBACK addIfVisibleOfProcess(HWND window, LPARAM search) {
    auto* found = reinterpret_cast<ProcessWindows*>(search);
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    if (processId == found->processId && IsWindowVisible(window)) found->windows.push_back(window);
    return TRUE;
}

}  // namespace

// When several controls share an identifier, the first in enumeration order is returned.
const ControlSnapshot& WindowSnapshot::control(int id) const {
    const auto found = std::find_if(controls.begin(), controls.end(),
                                    [id](const ControlSnapshot& c) { return c.id == id; });
    if (found == controls.end()) {
        ADD_FAILURE() << "window \"" << caption << "\" has no control " << id;
        // ADD_FAILURE does not leave the function, so a reference must still be returned; the
        // static object keeps it valid for the caller.
        static const ControlSnapshot missing;
        return missing;
    }
    return *found;
}

bool WindowSnapshot::hasControl(int id) const {
    return std::any_of(controls.begin(), controls.end(),
                       [id](const ControlSnapshot& c) { return c.id == id; });
}

std::vector<std::string> WindowSnapshot::textsOf(const std::string& name) const {
    std::vector<std::string> texts;
    for (const ControlSnapshot& c : controls) {
        if (c.className == name) texts.push_back(c.text);
    }
    return texts;
}

WindowSnapshot snapshotWindow(HWND window) {
    WindowSnapshot snapshot;
    snapshot.handle = window;
    snapshot.owner = GetWindow(window, GW_OWNER);
    snapshot.caption = windowText(window);
    GetWindowRect(window, &snapshot.bounds);
    // Goes through nested child windows too, not just direct children, so a control inside another
    // control is also listed.
    EnumChildWindows(window, addControl, reinterpret_cast<LPARAM>(&snapshot));
    return snapshot;
}

std::vector<HWND> visibleWindowsOf(DWORD processId) {
    ProcessWindows found{processId, {}};
    EnumWindows(addIfVisibleOfProcess, reinterpret_cast<LPARAM>(&found));
    std::reverse(found.windows.begin(), found.windows.end());  // EnumWindows goes top down
    return found.windows;
}

}  // namespace tl2::patcher::e2e
