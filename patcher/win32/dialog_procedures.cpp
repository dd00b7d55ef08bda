#include "dialog_procedures.h"

#include "../resources/resource_ids.h"
#include "../src/ui.h"
#include "path_control.h"

namespace tl2::patcher {
namespace {

void fillControls(HWND dialog, const DialogFill& fill) {
    for (const ControlText& text : fill) SetDlgItemTextA(dialog, text.control, text.text.c_str());
}

void confirmCancel(HWND window) {
    const auto instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(window, GWLP_HINSTANCE));
    const INT_PTR answer =
        DialogBoxParamA(instance, MAKEINTRESOURCEA(DIALOG_CONFIRM_CANCEL), window, dialogProc, 0);
    // The window with a Cancel button is modeless: hiding it is what tells
    // the work that runs behind it to stop (EndDialog is for modal dialogs).
    if (answer == IDYES) ShowWindow(window, SW_HIDE);
}

void handleCommand(HWND dialog, int control) {
    switch (control) {
        case IDOK:
        case IDYES:
        case IDNO:
            EndDialog(dialog, control);
            break;
        case IDCANCEL:
            if (GetDlgItem(dialog, IDCANCEL)) {
                confirmCancel(dialog);
            } else {
                EndDialog(dialog, IDCANCEL);
            }
            break;
        default:
            break;
    }
}

}  // namespace

INT_PTR CALLBACK dialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG:
            if (lParam) fillControls(dialog, *reinterpret_cast<const DialogFill*>(lParam));
            return FALSE;  // no default focus
        case WM_COMMAND:
            handleCommand(dialog, LOWORD(wParam));
            return TRUE;
        case WM_DRAWITEM: {
            // The only owner-drawn controls are those that show a path.
            const auto& item = *reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
            if (item.CtlType != ODT_STATIC) return FALSE;
            drawPathControl(item);
            return TRUE;
        }
        default:
            return FALSE;
    }
}

INT_PTR CALLBACK statusDialogProc(HWND, UINT, WPARAM, LPARAM) {
    return FALSE;
}

}  // namespace tl2::patcher
