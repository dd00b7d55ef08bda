/*
 * Carries out the user interface calls on the status window and the windows it owns. showDialog
 * blocks in a message loop of its own until dialogProc ends the dialog. The progress window is
 * modeless, so its Cancel button responds only while messages are pumped; a confirmed cancel hides
 * it, and isShown then tells the caller.
 */
#include "win32_ui.h"

#include <commctrl.h>

#include <string>

#include "dialog_procedures.h"
#include "message_pump.h"

namespace tl2::patcher {
namespace {

// A progress window made from template 106 with dialogProc, which hides it
// when the user confirms a cancel.
class Win32ProgressWindow final : public ProgressWindow {
public:
    explicit Win32ProgressWindow(HWND window) : window_(window) {}

    void setTexts(std::string_view source, std::string_view destination) override {
        // A string_view need not end in a zero, so a terminated copy is made that lives until the
        // call returns.
        SetDlgItemTextA(window_, CONTROL_SOURCE_PATH, std::string(source).c_str());
        SetDlgItemTextA(window_, CONTROL_DESTINATION_PATH, std::string(destination).c_str());
    }

    // The bar's classic 16-bit range, not PBM_SETRANGE32.
    void setRange(std::uint16_t upper) override {
        // The limits share one parameter, lower in the low word: an upper limit of 3 gives
        // 0x00030000.
        sendToBar(PBM_SETRANGE, 0, MAKELPARAM(0, upper));
    }
    void setPosition(std::uint16_t position) override { sendToBar(PBM_SETPOS, position, 0); }
    void setStep(std::uint16_t step) override { sendToBar(PBM_SETSTEP, step, 0); }
    void stepIt() override { sendToBar(PBM_STEPIT, 0, 0); }

    void show() override {
        ShowWindow(window_, SW_SHOW);
        UpdateWindow(window_);
    }

    bool isShown() override { return IsWindowVisible(window_) != FALSE; }

    // Deleting this object alone leaves the window standing.
    void destroy() override { DestroyWindow(window_); }

private:
    void sendToBar(UINT message, WPARAM wParam, LPARAM lParam) {
        SendDlgItemMessageA(window_, CONTROL_PROGRESS_BAR, message, wParam, lParam);
    }

    HWND window_;
};

}  // namespace

Win32Ui::Win32Ui(HINSTANCE instance, HWND statusWindow, const StatusFonts& fonts)
    : instance_(instance), statusWindow_(statusWindow), fonts_(fonts) {}

void Win32Ui::showDialog(Dialog dialog, const DialogFill& fill) {
    // The enumerator's value is the template's identifier. Passing fill by address works because
    // the call returns only after the dialog has ended; 0 tells dialogProc to fill nothing.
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
    // No messages are handled during the sleep.
    Sleep(static_cast<DWORD>(duration.count()));
}

std::unique_ptr<ProgressWindow> Win32Ui::openProgressWindow() {
    HWND window = CreateDialogParamA(instance_, MAKEINTRESOURCEA(DIALOG_PROGRESS), statusWindow_,
                                     dialogProc, 0);
    return std::make_unique<Win32ProgressWindow>(window);
}

void Win32Ui::pumpMessages() {
    tl2::patcher::pumpMessages();
}

void Win32Ui::setLabelFont(StepLabel label, HFONT font) {
    // The label does not take over the font, which must therefore outlive its use there; TRUE
    // redraws the label at once.
    SendDlgItemMessageA(statusWindow_, static_cast<int>(label), WM_SETFONT,
                        reinterpret_cast<WPARAM>(font), TRUE);
}

}  // namespace tl2::patcher
