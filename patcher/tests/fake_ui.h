// A user interface that records what the steps show, in order.
#pragma once

#include <string>
#include <vector>

#include "ui.h"

namespace tl2::patcher::test {

struct ShownDialog {
    Dialog dialog;
    DialogFill fill;

    bool operator==(const ShownDialog&) const = default;
};

class FakeUi final : public Ui {
public:
    void showDialog(Dialog dialog, const DialogFill& fill) override;
    void setCaption(std::string_view caption) override;
    void markStepRunning(StepLabel label) override;
    void markStepEnded(StepLabel label) override;
    void pause(std::chrono::milliseconds duration) override;

    std::vector<ShownDialog> dialogs;
    std::vector<std::string> captions;
    // Every call in order, as "dialog 107", "caption <text>", "running 1003",
    // "ended 1000", "pause 250 ms".
    std::vector<std::string> events;
};

}  // namespace tl2::patcher::test
