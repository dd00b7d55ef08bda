#include "patch_run.h"

#include "failed_call.h"

namespace tl2::patcher {

int runPatchSteps(Ui& ui, std::span<const PatchStep> steps) {
    for (const PatchStep& step : steps) {
        // A step that throws could not even show its dialog (memory ran out
        // while it did); the run ends unapplied all the same.
        if (!succeeds(step)) return exitCodeNotApplied;
    }
    ui.markStepRunning(StepLabel::finish);
    // Let the user see the finish label before the final dialog covers the window.
    ui.pause(std::chrono::milliseconds(250));
    ui.showDialog(Dialog::finished);
    return exitCodeApplied;
}

}  // namespace tl2::patcher
