// The Windows form of the user interface, driven in-process: the windows come
// from the patcher's own templates, and a helper thread answers the modal ones.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include "dialog_procedures.h"
#include "message_pump.h"
#include "resource_ids.h"
#include "status_fonts.h"
#include "win32_ui.h"
#include "window_answerer.h"
#include "wine_display_settings.h"

namespace tl2::patcher {
namespace {

using e2e::snapshotWindow;
using e2e::WindowAnswerer;
using e2e::WindowSnapshot;

// The templates are looked up in the test program itself, the module that a null name stands for.
HINSTANCE instance() {
    return GetModuleHandleA(nullptr);
}

// Pumps this thread's messages until done() or ten seconds have passed.
template <typename Condition>
bool pumpUntil(Condition done) {
    // Counts turns, not time: 1000 turns with 10 ms of sleep each. A turn in which a dispatched
    // message opens a modal dialog lasts until that dialog ends. A condition that already holds
    // pumps nothing.
    for (int i = 0; i < 1000 && !done(); ++i) {
        pumpMessages();
        Sleep(10);
    }
    return done();
}

// Gives each test a fresh, visible status window made from the real template. The tests build
// their own Win32Ui on it, so that object is gone before TearDown destroys the window.
class StatusWindowTest : public testing::Test {
protected:
    // A fatal failure in here skips the test body, but TearDown still runs; status_ is then null
    // if the window was never made.
    void SetUp() override {
        // With no buffer the call returns the size needed, terminator included: ":99" gives 4, a
        // variable that is not set gives 0.
        ASSERT_GT(GetEnvironmentVariableA("DISPLAY", nullptr, 0), 0u)
            << "windows need an X display; scripts/test starts Xvfb for them";
        ASSERT_TRUE(e2e::placeWindowsWithoutWindowManager("patcher_win32_tests.exe"));
        status_ = CreateDialogParamA(instance(), MAKEINTRESOURCEA(DIALOG_STATUS), nullptr,
                                     statusDialogProc, 0);
        ASSERT_NE(status_, nullptr);
        ShowWindow(status_, SW_SHOW);
        UpdateWindow(status_);
    }

    void TearDown() override { DestroyWindow(status_); }

    // Takes a new snapshot on each call, so every expectation sees the label as it is at that
    // moment.
    e2e::ControlSnapshot label(int id) const { return snapshotWindow(status_).control(id); }

    // Members die after TearDown, so the fonts outlast the window whose labels use them.
    StatusFonts fonts_;
    HWND status_ = nullptr;
};

// Running enables the label and makes it bold; ending only takes the bold back, so a finished step
// stays enabled. FW_BOLD is 700, which StatusFonts reaches by adding 300 to a stock font of weight
// 400.
TEST_F(StatusWindowTest, MarksARunningStepBoldAndAnEndedOneNormal) {
    Win32Ui ui(instance(), status_, fonts_);
    EXPECT_FALSE(label(CONTROL_STEP_APPLY).enabled);

    ui.markStepRunning(StepLabel::apply);
    EXPECT_TRUE(label(CONTROL_STEP_APPLY).enabled);
    EXPECT_EQ(label(CONTROL_STEP_APPLY).fontWeight, FW_BOLD);
    // The label of another step must not change along with it.
    EXPECT_FALSE(label(CONTROL_STEP_FINISH).enabled);

    ui.markStepEnded(StepLabel::apply);
    EXPECT_TRUE(label(CONTROL_STEP_APPLY).enabled);
    EXPECT_EQ(label(CONTROL_STEP_APPLY).fontWeight, FW_NORMAL);
}

TEST_F(StatusWindowTest, TakesACaption) {
    Win32Ui ui(instance(), status_, fonts_);
    ui.setCaption("Update 2.0.2");
    EXPECT_EQ(snapshotWindow(status_).caption, "Update 2.0.2");
}

TEST_F(StatusWindowTest, StaysOpenWhenAskedToClose) {
    // Tries both ways of closing: the system command that the close box sends, and a bare
    // WM_CLOSE. The default dialog handling turns a close into an IDCANCEL command, which
    // statusDialogProc ignores. pumpMessages runs until the queue is empty, so messages posted
    // meanwhile are handled as well.
    PostMessageA(status_, WM_SYSCOMMAND, SC_CLOSE, 0);
    PostMessageA(status_, WM_CLOSE, 0, 0);
    pumpMessages();
    EXPECT_TRUE(IsWindow(status_));
    EXPECT_TRUE(IsWindowVisible(status_));
}

TEST_F(StatusWindowTest, ShowsAMessageDialogFilledAndOwnedByTheStatusWindow) {
    Win32Ui ui(instance(), status_, fonts_);
    // Has to exist before showDialog, which blocks this thread in the modal loop until the helper
    // thread has answered.
    WindowAnswerer answerer("Fehler", IDOK);
    ui.showDialog(Dialog::missingFile, {{CONTROL_MISSING_FILE_PATH, "C:\\patch\\patch.dat"}});

    // The dialog is gone once showDialog returns, so the checks use the snapshot that the answerer
    // kept.
    const std::optional<WindowSnapshot>& dialog = answerer.answered();
    ASSERT_TRUE(dialog.has_value());
    EXPECT_EQ(dialog->owner, status_);
    EXPECT_EQ(dialog->control(CONTROL_MISSING_FILE_PATH).text, "C:\\patch\\patch.dat");
}

TEST_F(StatusWindowTest, EndsAMessageDialogByOkOrItsCloseBox) {
    Win32Ui ui(instance(), status_, fonts_);
    // This dialog has no Cancel button, so dialogProc ends it on IDCANCEL from the close box just
    // as it does on OK.
    for (const int button : {IDOK, e2e::closeBox}) {
        WindowAnswerer answerer("Fertig!", button);
        ui.showDialog(Dialog::finished, {});  // returns only once the dialog has ended
        EXPECT_TRUE(answerer.answered().has_value()) << button;
    }
}

TEST_F(StatusWindowTest, OpensAProgressWindowOwnedByTheStatusWindow) {
    Win32Ui ui(instance(), status_, fonts_);
    const std::unique_ptr<ProgressWindow> progress = ui.openProgressWindow();
    // Searches the top-level windows by caption, hidden ones included. Another window with the
    // same caption could be found in its place, so tests must not leave one behind.
    HWND window = FindWindowA(nullptr, "Datei wird kopiert...");
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(GetWindow(window, GW_OWNER), status_);
    EXPECT_FALSE(IsWindowVisible(window)) << "shown only when asked";
    EXPECT_FALSE(progress->isShown());
    progress->show();
    EXPECT_TRUE(IsWindowVisible(window));

    progress->setTexts("C:\\patch\\readme.txt", "C:\\game\\readme.txt");
    const WindowSnapshot shown = snapshotWindow(window);
    EXPECT_EQ(shown.control(CONTROL_SOURCE_PATH).text, "C:\\patch\\readme.txt");
    EXPECT_EQ(shown.control(CONTROL_DESTINATION_PATH).text, "C:\\game\\readme.txt");

    HWND bar = GetDlgItem(window, CONTROL_PROGRESS_BAR);
    // Two steps of 1 from position 0 give 2, which stays below the upper limit of 3.
    progress->setRange(3);
    progress->setPosition(0);
    progress->setStep(1);
    progress->stepIt();
    progress->stepIt();
    // TRUE asks for the lower limit, FALSE for the upper one.
    EXPECT_EQ(SendMessageA(bar, PBM_GETRANGE, TRUE, 0), 0);
    EXPECT_EQ(SendMessageA(bar, PBM_GETRANGE, FALSE, 0), 3);
    EXPECT_EQ(SendMessageA(bar, PBM_GETPOS, 0, 0), 2);
    // The upper limit travels in the high word of the message parameter; read back as a signed
    // number it would be -1 instead of 65535.
    progress->setRange(0xFFFF);  // the whole 16 bits
    EXPECT_EQ(SendMessageA(bar, PBM_GETRANGE, FALSE, 0), 0xFFFF);

    EXPECT_TRUE(progress->isShown());
    ShowWindow(window, SW_HIDE);  // as a confirmed cancel leaves it
    EXPECT_FALSE(progress->isShown());
    // Needed besides deleting the object, because Win32ProgressWindow has no destructor that
    // closes the window.
    progress->destroy();
    EXPECT_FALSE(IsWindow(window));
}

struct CancelCase {
    int answer;
    bool progressStaysVisible;
};

// Plays a click on Cancel through dialogProc for each possible answer, with a new progress window
// for each case.
TEST_F(StatusWindowTest, AsksBeforeACancelHidesTheProgressWindow) {
    const CancelCase cases[] = {
        {IDNO, true},
        {e2e::closeBox, true},  // closing the question does not confirm the cancel
        {IDYES, false},
    };
    for (const CancelCase& c : cases) {
        SCOPED_TRACE(c.answer);
        HWND progress = CreateDialogParamA(instance(), MAKEINTRESOURCEA(DIALOG_PROGRESS), status_,
                                           dialogProc, 0);
        ASSERT_NE(progress, nullptr);
        ShowWindow(progress, SW_SHOW);

        WindowAnswerer answerer("Installation abbrechen", c.answer);
        // The same command that a click on the button sends. It is posted so that the question
        // opens inside pumpUntil and not within this call.
        PostMessageA(progress, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(progress, IDCANCEL)));
        // The question runs its modal loop inside the pump, as during a copy.
        ASSERT_TRUE(pumpUntil([&] { return answerer.done(); }));
        const std::optional<WindowSnapshot>& question = answerer.answered();
        ASSERT_TRUE(question.has_value());
        EXPECT_EQ(question->owner, progress);
        EXPECT_EQ(question->control(IDYES).text, "&Ja");
        EXPECT_EQ(question->control(IDNO).text, "&Nein");

        // Handles what is still queued before the window's state is read.
        pumpMessages();
        // Even a confirmed cancel only hides the window; destroying it is left to the code that
        // opened it.
        EXPECT_TRUE(IsWindow(progress));
        EXPECT_EQ(IsWindowVisible(progress) != FALSE, c.progressStaysVisible);
        DestroyWindow(progress);
    }
}

}  // namespace
}  // namespace tl2::patcher
