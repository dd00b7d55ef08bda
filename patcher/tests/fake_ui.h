// A user interface that records what the steps show, in order, and can play
// a user who presses Cancel in a progress window.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ui.h"

namespace tl2::patcher::test {

struct ShownDialog {
    Dialog dialog;
    DialogFill fill;

    bool operator==(const ShownDialog&) const = default;
};

// What became of one progress window.
struct ProgressRecord {
    std::string source;
    std::string destination;
    std::uint16_t upper = 0;
    std::uint16_t position = 0;  // as the bar shows it, clamped to its range
    std::uint16_t step = 10;     // the bar's own default
    int stepsTaken = 0;
    bool shown = false;
    bool destroyed = false;
};

class FakeUi final : public Ui {
public:
    void showDialog(Dialog dialog, const DialogFill& fill) override;
    void setCaption(std::string_view caption) override;
    void markStepRunning(StepLabel label) override;
    void markStepEnded(StepLabel label) override;
    void pause(std::chrono::milliseconds duration) override;
    std::unique_ptr<ProgressWindow> openProgressWindow() override;
    void pumpMessages() override;

    // The user presses Cancel in the progress window once it is shown and its
    // bar has taken steps steps, and answers the question (dialog 111) with
    // Yes (confirmed) or No; the press is handled by the next pump.
    void cancelAfterSteps(int steps, bool confirmed);

    std::vector<ShownDialog> dialogs;
    std::vector<std::string> captions;
    std::vector<ProgressRecord> progressWindows;
    int pumps = 0;
    // Every call in order, as "dialog 107", "caption <text>", "running 1003",
    // "ended 1000", "pause 250 ms", "progress opened", "progress texts",
    // "progress shown", "progress destroyed", "pump"; the bar's calls are
    // counted in progressWindows only.
    std::vector<std::string> events;

private:
    struct Cancel {
        int steps;
        bool confirmed;
    };
    std::optional<Cancel> cancel_;
};

}  // namespace tl2::patcher::test
