#include "fake_ui.h"

namespace tl2::patcher::test {

void FakeUi::showDialog(Dialog dialog, const DialogFill& fill) {
    dialogs.push_back({dialog, fill});
    events.push_back("dialog " + std::to_string(static_cast<int>(dialog)));
}

void FakeUi::setCaption(std::string_view caption) {
    captions.emplace_back(caption);
    events.push_back("caption " + std::string(caption));
}

void FakeUi::markStepRunning(StepLabel label) {
    events.push_back("running " + std::to_string(static_cast<int>(label)));
}

void FakeUi::markStepEnded(StepLabel label) {
    events.push_back("ended " + std::to_string(static_cast<int>(label)));
}

void FakeUi::pause(std::chrono::milliseconds duration) {
    events.push_back("pause " + std::to_string(duration.count()) + " ms");
}

}  // namespace tl2::patcher::test
