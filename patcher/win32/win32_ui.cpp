#include "win32_ui.h"

#include <string>

#include "dialog_procedures.h"

namespace tl2::patcher {

Win32Ui::Win32Ui(HINSTANCE instance, HWND statusWindow, const StatusFonts& fonts)
    : instance_(instance), statusWindow_(statusWindow), fonts_(fonts) {}

void Win32Ui::showDialog(Dialog dialog, const DialogFill& fill) {
    DialogBoxParamA(instance_, MAKEINTRESOURCEA(static_cast<int>(dialog)), statusWindow_,
                    dialogProc, fill.empty() ? 0 : reinterpret_cast<LPARAM>(&fill));
}

void Win32Ui::setCaption(std::string_view caption) {
    SetWindowTextA(statusWindow_, std::string(caption).c_str());
}

void Win32Ui::markStepRunning(StepLabel label) {
    EnableWindow(GetDlgItem(statusWindow_, static_cast<int>(label)), TRUE);
    setLabelFont(label, fonts_.bold());
}

void Win32Ui::markStepEnded(StepLabel label) {
    setLabelFont(label, fonts_.normal());
}

void Win32Ui::pause(std::chrono::milliseconds duration) {
    Sleep(static_cast<DWORD>(duration.count()));
}

void Win32Ui::setLabelFont(StepLabel label, HFONT font) {
    SendDlgItemMessageA(statusWindow_, static_cast<int>(label), WM_SETFONT,
                        reinterpret_cast<WPARAM>(font), TRUE);
}

}  // namespace tl2::patcher
