// The user interface seam over the real windows: the status window, and the
// modal dialogs and progress windows from the program's dialog templates,
// owned by it.
#pragma once

#include <windows.h>

#include "../src/ui.h"
#include "status_fonts.h"

namespace tl2::patcher {

class Win32Ui final : public Ui {
public:
    // The templates come from instance; statusWindow and fonts must outlive this.
    Win32Ui(HINSTANCE instance, HWND statusWindow, const StatusFonts& fonts);

    void showDialog(Dialog dialog, const DialogFill& fill) override;
    void setCaption(std::string_view caption) override;
    void markStepRunning(StepLabel label) override;
    void markStepEnded(StepLabel label) override;
    void pause(std::chrono::milliseconds duration) override;
    std::unique_ptr<ProgressWindow> openProgressWindow() override;
    void pumpMessages() override;

private:
    void setLabelFont(StepLabel label, HFONT font);

    HINSTANCE instance_;
    HWND statusWindow_;
    const StatusFonts& fonts_;
};

}  // namespace tl2::patcher
