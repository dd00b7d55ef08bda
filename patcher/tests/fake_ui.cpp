/*
 * Turns the calls of the steps under test into entries of FakeUi's public lists, so that a test
 * can compare what was shown and in which order. A window from openProgressWindow writes to its
 * own ProgressRecord and to the same events list. A cancel planned by cancelAfterSteps is played
 * by pumpMessages, which hides the newest window; the code under test learns of it through
 * isShown.
 */
#include "fake_ui.h"

#include <algorithm>

namespace tl2::patcher::test {
namespace {

// Records into the FakeUi's list, which outlives the window object.
class FakeProgressWindow final : public ProgressWindow {
public:
    // index_ is taken before the record is appended, so it names the new record.
    FakeProgressWindow(std::vector<ProgressRecord>& records, std::vector<std::string>& events)
        : records_(records), index_(records.size()), events_(events) {
        records_.emplace_back();
    }

    void setTexts(std::string_view source, std::string_view destination) override {
        record().source = source;
        record().destination = destination;
        events_.push_back("progress texts");
    }

    void setRange(std::uint16_t upper) override {
        record().upper = upper;
        // A smaller range pulls the bar back: position 5 becomes 3 when upper becomes 3.
        record().position = std::min(record().position, upper);
    }

    void setPosition(std::uint16_t position) override {
        record().position = std::min(position, record().upper);
    }

    void setStep(std::uint16_t step) override { record().step = step; }

    void stepIt() override {
        // Counts past the end of the bar too: with upper 2 and step 1, a third step gives
        // stepsTaken 3 while position stays 2.
        ++record().stepsTaken;
        setPosition(static_cast<std::uint16_t>(record().position + record().step));
    }

    void show() override {
        record().shown = true;
        events_.push_back("progress shown");
    }

    bool isShown() override { return record().shown; }

    void destroy() override {
        record().destroyed = true;
        events_.push_back("progress destroyed");
    }

private:
    ProgressRecord& record() { return records_[index_]; }

    std::vector<ProgressRecord>& records_;
    // An index and not a reference to the record, which would dangle once another window makes the
    // vector grow.
    std::size_t index_;
    std::vector<std::string>& events_;
};

}  // namespace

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

std::unique_ptr<ProgressWindow> FakeUi::openProgressWindow() {
    events.push_back("progress opened");
    return std::make_unique<FakeProgressWindow>(progressWindows, events);
}

void FakeUi::pumpMessages() {
    ++pumps;
    events.push_back("pump");
    if (!cancel_ || progressWindows.empty()) return;
    ProgressRecord& window = progressWindows.back();
    // Cancel can be pressed only in a window that is on the screen.
    if (window.destroyed || !window.shown || window.stepsTaken != cancel_->steps) return;
    // The question goes into events only; dialogs holds just what came through showDialog.
    events.push_back("dialog " + std::to_string(DIALOG_CONFIRM_CANCEL));
    if (cancel_->confirmed) window.shown = false;
    // Forgotten after one press, or a further pump at the same step count would ask again.
    cancel_.reset();
}

void FakeUi::cancelAfterSteps(int steps, bool confirmed) {
    cancel_ = Cancel{steps, confirmed};
}

}  // namespace tl2::patcher::test
