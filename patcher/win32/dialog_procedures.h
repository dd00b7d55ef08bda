// The dialog procedures of the patcher's windows.
#pragma once

#include <windows.h>

namespace tl2::patcher {

// Every modal dialog and the progress window. The creation parameter is null
// or points to the DialogFill whose texts go into the controls as the dialog
// opens. OK, Yes and No end a dialog with their identifier. Cancel (also the
// close box and, in a modal dialog, Esc) ends a dialog at once, unless the
// dialog has a Cancel button: only the progress window has one, and there the
// user is asked first (dialog 111); a confirmed cancel hides the window.
// The controls that show a path are drawn here (path_control.h).
INT_PTR CALLBACK dialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// The status window: it has no buttons and ignores requests to close it.
INT_PTR CALLBACK statusDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace tl2::patcher
