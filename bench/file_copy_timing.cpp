// The patcher's copy of a plain file, timed against the same copy by `cp`:
//
//   file_copy_timing SOURCE DESTINATION
//
// runs copyFileWithProgress with a user interface that shows nothing, so
// that what is timed is the copy in its chunks of 64 KiB and the calls
// around each chunk, and exits 1 when the copy fails.
#include <cstdio>
#include <memory>

#include "file_copy.h"
#include "ui.h"

namespace {

using tl2::patcher::Dialog;
using tl2::patcher::DialogFill;
using tl2::patcher::ProgressWindow;
using tl2::patcher::StepLabel;

class HiddenWindow final : public ProgressWindow {
public:
    void setTexts(std::string_view, std::string_view) override {}
    void setRange(std::uint16_t) override {}
    void setPosition(std::uint16_t) override {}
    void setStep(std::uint16_t) override {}
    void stepIt() override {}
    void show() override {}
    bool isShown() override { return true; }
    void destroy() override {}
};

class HiddenUi final : public tl2::patcher::Ui {
public:
    void showDialog(Dialog, const DialogFill&) override {}
    void setCaption(std::string_view) override {}
    void markStepRunning(StepLabel) override {}
    void markStepEnded(StepLabel) override {}
    void pause(std::chrono::milliseconds) override {}
    std::unique_ptr<ProgressWindow> openProgressWindow() override {
        return std::make_unique<HiddenWindow>();
    }
    void pumpMessages() override {}
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: file_copy_timing SOURCE DESTINATION\n");
        return 2;
    }
    HiddenUi ui;
    const auto result = tl2::patcher::copyFileWithProgress(ui, argv[1], argv[2]);
    return result == tl2::patcher::CopyResult::copied ? 0 : 1;
}
