/*
 * Posts its messages instead of sending them, so the caller does not wait while the window handles
 * the click, even if that opens a modal dialog.
 */
#include "window_click.h"

namespace tl2::patcher::e2e {

void clickButton(HWND window, int button) {
    if (button == closeBox) {
        PostMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0);
        return;
    }
    PostMessageA(window, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(window, button)));
}

}  // namespace tl2::patcher::e2e
