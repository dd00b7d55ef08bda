// patcher.exe: started in a patch folder, it shows the status window and runs
// the steps of the patch. Exit code 0 when the patch was applied completely,
// 1 otherwise. It takes no arguments.
#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include "../resources/resource_ids.h"
#include "../src/control_file.h"
#include "../src/patch_run.h"
#include "dialog_procedures.h"
#include "status_fonts.h"
#include "win32_ui.h"

namespace {

using namespace tl2::patcher;

// The installation check and the apply step are not built yet. Until they
// take this place, a run whose control file loaded cannot be completed: it
// ends unapplied, with exit code 1 and no success dialog.
bool installationStepsMissing() {
    return false;
}

int runPatcher(HINSTANCE instance) {
    InitCommonControls();  // the progress bar is a common control
    const StatusFonts fonts;
    HWND statusWindow =
        CreateDialogParamA(instance, MAKEINTRESOURCEA(DIALOG_STATUS), nullptr, statusDialogProc, 0);
    if (!statusWindow) return exitCodeNotApplied;  // nothing to show a dialog on
    ShowWindow(statusWindow, SW_SHOW);
    UpdateWindow(statusWindow);

    Win32Ui ui(instance, statusWindow, fonts);
    PatchControl control;
    const PatchStep steps[] = {
        [&] { return loadControlFile(ui, control); },
        installationStepsMissing,
    };
    const int exitCode = runPatchSteps(ui, steps);
    // An applied patch leaves the status window up until the process ends.
    if (exitCode != exitCodeApplied) DestroyWindow(statusWindow);
    return exitCode;
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    return runPatcher(instance);
}
