// The dialog templates of the resource script: language, caption, texts and
// placement of every window the patcher shows, read back from the windows
// Windows builds from them.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which it needs.
#include <commctrl.h>

#include <string>
#include <vector>

#include "dialog_procedures.h"
#include "resource_ids.h"
#include "window_snapshot.h"

namespace tl2::patcher {
namespace {

using Texts = std::vector<std::string>;

// What a window built from a template must show before any code fills it in. Texts are compared by
// window class and in order, so moving a control in the resource script means moving its text here
// too.
struct TemplateCase {
    int id;
    std::string caption;
    bool centred;
    // A group box is also of class Button, which is why many lists end with an empty text: the box
    // has no caption.
    Texts buttons;  // push buttons and group boxes, in template order
    Texts statics;
};

// Shared by the two dialogs for failures while copying files and writing to the registry.
const std::string advice =
    "Es wird empfohlen, \"Tolmaren 2 Gold Edition\" zu deinstallieren, neu zu installieren und "
    "danach den Patch erneut zu installieren.";

// The "Static" and "..." entries are the texts the templates carry until a path, version or
// language is put in their place. Line breaks and trailing spaces count, since the comparison is
// exact.
const TemplateCase templates[] = {
    {DIALOG_STATUS,
     "Tolmaren 2 Gold Edition",
     false,
     {""},
     {"Das Spiel wird aktualisiert. \n\nBitte haben Sie etwas Geduld.", "",
      "Prüfung der Originaldaten...", "Durchführung der Änderung...", "Update beenden..."}},
    {DIALOG_INSTALLATION_INCORRECT,
     "Installation nicht korrekt",
     true,
     {"OK", ""},
     {"\"Tolmaren 2 Gold Edition\" ist auf Ihrem Computer nicht korrekt installiert.\n\nUm dieses "
      "Programm ausführen zu können, installieren Sie bitte \"Tolmaren 2 Gold Edition\" "
      "erneut.\n\nDer Patch konnte nicht installiert werden."}},
    {DIALOG_WRONG_VERSION,
     "Falsche Version",
     true,
     {"OK", ""},
     {"Dieser Patch kann auf Ihre Version von \"Tolmaren 2 Gold Edition\" nicht angewendet "
      "werden. Sie haben bereits eine neuere Version installiert.",
      "Patch Version:", "Installierte Version:", "Static", "Static"}},
    {DIALOG_PROGRESS,
     "Datei wird kopiert...",
     true,
     {"Abbrechen"},
     {"Quelle:", "...", "Ziel:", "..."}},
    {DIALOG_MISSING_FILE,
     "Fehler",
     true,
     {"OK", ""},
     {"Eine benötigte Datei wurde nicht gefunden:", "Static",
      "Die Installation wird abgebrochen."}},
    {DIALOG_CONFIRM_CANCEL,
     "Installation abbrechen",
     true,
     {"&Ja", "&Nein", ""},
     {"Soll die Installation wirklich abgebrochen werden?\n\nSie müssen die Installation von Neuem "
      "beginnen, wenn Sie sich für einen Abbruch entscheiden."}},
    {DIALOG_CORRUPT_CONTROL_FILE,
     "Fehler",
     false,
     {"OK", ""},
     {"Die Steuerungsdatei des Pachtes ist fehlerhaft! Bitte laden Sie den Patch erneut aus dem "
      "Internet herunter!"}},
    {DIALOG_FINISHED,
     "Fertig!",
     false,
     {"OK", ""},
     {"Der Patch wurde erfolgreich installiert.\nKlicken Sie auf OK, um den Patcher zu beenden."}},
    {DIALOG_WRONG_LANGUAGE,
     "Falsche Sprachversion",
     false,
     {"OK", ""},
     {"Dieser Patch kann auf Ihre Version von \"Tolmaren 2 Gold Edition\" nicht angewendet "
      "werden. Die Sprachversionen stimmen nicht überein.",
      "Sprache des Patches:", "Sprache der installierten Version:", "Static", "Static"}},
    {DIALOG_COPY_FAILED,
     "Fehler",
     false,
     {"OK", ""},
     {"Beim Kopieren der neuen Dateien ist ein Fehler aufgetreten. Die Installation des Patches "
      "konnte nicht abgeschlossen werden. ",
      advice}},
    {DIALOG_REGISTRY_WRITE_FAILED,
     "Fehler",
     false,
     {"OK", ""},
     {"Beim Schreiben in die Registrierungsdatei ist ein Fehler aufgetreten. Die Installation des "
      "Patches konnte nicht abgeschlossen werden.",
      advice}},
    {DIALOG_DAMAGED_PATCH,
     "Beschädigter Patch",
     true,
     {"OK", ""},
     {"Der Patch ist beschädigt. Diese Datei des Patches ist unvollständig oder fehlerhaft:",
      "Static", "Bitte laden Sie den Patch erneut herunter. Die Installation wird abgebrochen."}},
};

// Builds each window from its template and compares it with the table. The caption, the texts and
// the style bits are checked separately, so one run reports every difference in a window.
TEST(DialogTemplates, CarryTheirTextsInGermanOfAustria) {
    const HINSTANCE instance = GetModuleHandleA(nullptr);
    for (const TemplateCase& expected : templates) {
        SCOPED_TRACE(expected.id);
        // Looks the template up under its language, because CreateDialogParamA picks a language by
        // itself and wouldn't tell which one it used. The number stands in for RT_DIALOG, whose
        // pointer type depends on whether UNICODE is defined, while this call takes the ANSI type.
        EXPECT_NE(FindResourceExA(instance, MAKEINTRESOURCEA(5) /* RT_DIALOG */,
                                  MAKEINTRESOURCEA(expected.id),
                                  MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN_AUSTRIAN)),
                  nullptr);
        // Created but never shown, so no display is needed.
        HWND window = CreateDialogParamA(instance, MAKEINTRESOURCEA(expected.id), nullptr,
                                         statusDialogProc, 0);
        // Ends the whole test, so templates later in the table are not checked once one can't be
        // created.
        ASSERT_NE(window, nullptr);
        // Everything needed is read before the window is destroyed, so the expectations below work
        // on copies and a failed one leaves no window behind.
        const e2e::WindowSnapshot shown = e2e::snapshotWindow(window);
        const auto style = static_cast<DWORD>(GetWindowLongPtrA(window, GWL_STYLE));
        DestroyWindow(window);

        EXPECT_EQ(shown.caption, expected.caption);
        EXPECT_EQ(shown.textsOf("Button"), expected.buttons);
        EXPECT_EQ(shown.textsOf("Static"), expected.statics);
        EXPECT_EQ((style & DS_CENTER) != 0, expected.centred);
        // WS_VISIBLE is in the mask but not in the expected value, so a template that shows itself
        // on creation fails. Bits outside the mask, such as DS_CENTER, are left to other checks.
        EXPECT_EQ(style & (WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | WS_VISIBLE),
                  static_cast<DWORD>(WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME));
    }
}

// Covers states that the texts don't reveal: which labels are enabled, the kind of progress bar
// and which button is the default.
TEST(DialogTemplates, MarkTheDefaultButtonAndTheLaterStepsGrey) {
    const HINSTANCE instance = GetModuleHandleA(nullptr);
    HWND status =
        CreateDialogParamA(instance, MAKEINTRESOURCEA(DIALOG_STATUS), nullptr, statusDialogProc, 0);
    ASSERT_NE(status, nullptr);
    // A freshly built status window has only its first step enabled; the labels for applying and
    // finishing start disabled, which Windows draws grey.
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(status, CONTROL_STEP_CHECK)));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(status, CONTROL_STEP_APPLY)));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(status, CONTROL_STEP_FINISH)));
    DestroyWindow(status);

    HWND progress =
        CreateDialogParamA(instance, MAKEINTRESOURCEA(DIALOG_PROGRESS), nullptr, dialogProc, 0);
    ASSERT_NE(progress, nullptr);
    HWND bar = GetDlgItem(progress, CONTROL_PROGRESS_BAR);
    char barClass[64] = {};
    GetClassNameA(bar, barClass, sizeof barClass);
    // The class name of the common controls' progress bar. Creating a dialog fails if the class of
    // one of its controls isn't registered, so the assertion above depends on that too.
    EXPECT_STREQ(barClass, "msctls_progress32");
    EXPECT_NE(GetWindowLongPtrA(bar, GWL_STYLE) & PBS_SMOOTH, 0);
    // An ordinary push button has zero in this bit, so Abbrechen must not be marked as the
    // default.
    EXPECT_EQ(GetWindowLongPtrA(GetDlgItem(progress, IDCANCEL), GWL_STYLE) & BS_DEFPUSHBUTTON, 0);
    DestroyWindow(progress);

    HWND question = CreateDialogParamA(instance, MAKEINTRESOURCEA(DIALOG_CONFIRM_CANCEL), nullptr,
                                       dialogProc, 0);
    ASSERT_NE(question, nullptr);
    // The reply holds the button's id in its low word and a flag in its high word, so the whole
    // value would never equal IDYES. Pressing Enter therefore answers Ja.
    EXPECT_EQ(LOWORD(SendMessageA(question, DM_GETDEFID, 0, 0)), IDYES);
    // Neither answer uses the id that the dialog manager sends for Escape, so the dialog has no
    // button of that id.
    EXPECT_EQ(GetDlgItem(question, IDCANCEL), nullptr);
    DestroyWindow(question);
}

// A path is drawn by the dialog, which shortens it in the middle to fit; the
// control still holds the whole path.
TEST(DialogTemplates, ShortenPathsInTheMiddleAndKeepThemWhole) {
    // A dialog and the control in it that holds a path.
    struct PathControl {
        int dialog;
        int control;
    };
    // The source and destination in the progress window, and the file named by each of the two
    // dialogs about a missing or damaged file.
    const PathControl paths[] = {
        {DIALOG_PROGRESS, CONTROL_SOURCE_PATH},
        {DIALOG_PROGRESS, CONTROL_DESTINATION_PATH},
        {DIALOG_MISSING_FILE, CONTROL_MISSING_FILE_PATH},
        {DIALOG_DAMAGED_PATCH, CONTROL_DAMAGED_FILE_PATH},
    };
    // At 91 characters it fits the 300-byte buffer below, so a difference in the text read back
    // can't come from that buffer.
    const std::string longPath =
        "C:\\Users\\Spieler\\Downloads\\Tolmaren 2 Gold Edition Update 2.0.2\\patch\\files\\"
        "video\\intro.bik";
    const HINSTANCE instance = GetModuleHandleA(nullptr);
    for (const PathControl& path : paths) {
        SCOPED_TRACE(std::to_string(path.dialog) + "/" + std::to_string(path.control));
        HWND window = CreateDialogParamA(instance, MAKEINTRESOURCEA(path.dialog), nullptr,
                                         statusDialogProc, 0);
        ASSERT_NE(window, nullptr);
        HWND control = GetDlgItem(window, path.control);
        // The static type is a number in the low bits, not a set of flags, so it is masked out and
        // compared whole. With SS_OWNERDRAW, Windows leaves the drawing to the parent dialog
        // through WM_DRAWITEM.
        EXPECT_EQ(GetWindowLongPtrA(control, GWL_STYLE) & SS_TYPEMASK, SS_OWNERDRAW);
        // Setting and reading back the text shows that shortening doesn't touch what the control
        // stores; the drawn result is not checked here.
        SetWindowTextA(control, longPath.c_str());
        char text[300] = {};
        GetWindowTextA(control, text, sizeof text);
        EXPECT_EQ(text, longPath);
        DestroyWindow(window);
    }
}

}  // namespace
}  // namespace tl2::patcher
