// patcher.exe: started in a patch folder, it shows the status window and runs
// the steps of the patch. Exit code 0 when the patch was applied completely,
// 1 otherwise. It takes no arguments.
#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>
#include <tl2/archive.h>
#include <tl2/held.h>

#include "../resources/resource_ids.h"
#include "../src/control_file.h"
#include "../src/installation_check.h"
#include "../src/patch_application.h"
#include "../src/patch_run.h"
#include "dialog_procedures.h"
#include "status_fonts.h"
#include "win32_registry.h"
#include "win32_ui.h"

namespace {

using namespace tl2::patcher;

// Held for the whole run. Without one, only a patch that merges archives
// fails: its archives' checks fail as for archives that cannot be opened.
tl2::Held<tl2::ArchiveSystem> obtainArchiveSystem() {
    tl2::ArchiveSystem* system = nullptr;
    if (!tl2::getArchiveSystem(&system)) return nullptr;
    return tl2::Held<tl2::ArchiveSystem>(system);
}

int runPatcher(HINSTANCE instance) {
    InitCommonControls();  // the progress bar is a common control
    const tl2::Held<tl2::ArchiveSystem> archives = obtainArchiveSystem();
    const StatusFonts fonts;
    HWND statusWindow =
        CreateDialogParamA(instance, MAKEINTRESOURCEA(DIALOG_STATUS), nullptr, statusDialogProc, 0);
    if (!statusWindow) return exitCodeNotApplied;  // nothing to show a dialog on
    ShowWindow(statusWindow, SW_SHOW);
    UpdateWindow(statusWindow);

    Win32Ui ui(instance, statusWindow, fonts);
    Win32Registry registry;
    PatchControl control;
    Installation installation;
    const PatchStep steps[] = {
        [&] { return loadControlFile(ui, control); },
        [&] { return checkInstallation(ui, registry, archives.get(), control, installation); },
        [&] { return applyPatch(ui, registry, archives.get(), control, installation); },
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
