// How the patcher's steps reach the user: the status window with its caption
// and step labels, and the message dialogs with their filled placeholders.
// The Windows form shows the real windows; tests record what was shown.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "../resources/resource_ids.h"

namespace tl2::patcher {

// The message dialogs that the steps show.
enum class Dialog {
    installationIncorrect = DIALOG_INSTALLATION_INCORRECT,
    wrongVersion = DIALOG_WRONG_VERSION,
    missingFile = DIALOG_MISSING_FILE,
    corruptControlFile = DIALOG_CORRUPT_CONTROL_FILE,
    finished = DIALOG_FINISHED,
    wrongLanguage = DIALOG_WRONG_LANGUAGE,
    copyFailed = DIALOG_COPY_FAILED,
    registryWriteFailed = DIALOG_REGISTRY_WRITE_FAILED,
    damagedPatch = DIALOG_DAMAGED_PATCH,
};

// The status window's labels, one for each step that has one.
enum class StepLabel {
    installationCheck = CONTROL_STEP_CHECK,
    apply = CONTROL_STEP_APPLY,
    finish = CONTROL_STEP_FINISH,
};

// A text that goes into a dialog's control as the dialog opens.
struct ControlText {
    int control;
    std::string text;

    bool operator==(const ControlText&) const = default;
};
using DialogFill = std::vector<ControlText>;

// The progress window of a copy or a compaction (template 106), owned by the
// status window. Its Cancel button asks the user (dialog 111); a confirmed
// cancel hides the window, which is how the work behind it learns of it.
class ProgressWindow {
public:
    // Leaves the window as it is: a window that was not destroyed goes with
    // the status window.
    virtual ~ProgressWindow() = default;

    // The texts beside "Quelle:" and "Ziel:".
    virtual void setTexts(std::string_view source, std::string_view destination) = 0;

    // The bar runs from 0 to upper, both 16 bits as the bar takes them.
    virtual void setRange(std::uint16_t upper) = 0;
    virtual void setPosition(std::uint16_t position) = 0;
    virtual void setStep(std::uint16_t step) = 0;
    virtual void stepIt() = 0;

    // Shows the window and paints it at once.
    virtual void show() = 0;

    // False until shown, and again once the user has confirmed a cancel.
    virtual bool isShown() = 0;

    virtual void destroy() = 0;
};

class Ui {
public:
    virtual ~Ui() = default;

    // Shows dialog modally, owned by the status window, with fill's texts in
    // its controls; returns once the user has closed it.
    virtual void showDialog(Dialog dialog, const DialogFill& fill = {}) = 0;

    // Gives the status window a caption.
    virtual void setCaption(std::string_view caption) = 0;

    // A step's label is enabled and bold while the step runs, and normal
    // again when it has ended; a label once enabled stays enabled.
    virtual void markStepRunning(StepLabel label) = 0;
    virtual void markStepEnded(StepLabel label) = 0;

    // Waits, keeping what is on screen as it is.
    virtual void pause(std::chrono::milliseconds duration) = 0;

    // Creates a progress window, not shown yet.
    virtual std::unique_ptr<ProgressWindow> openProgressWindow() = 0;

    // Handles every message waiting for the patcher's windows, then returns:
    // long work calls it so that the windows stay responsive (and a click on
    // Cancel is answered here).
    virtual void pumpMessages() = 0;
};

}  // namespace tl2::patcher
