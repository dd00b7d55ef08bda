// patcher.exe as a player meets it: started in a patch folder under Wine in a
// virtual display, its windows read and their buttons clicked.
#include <gtest/gtest.h>
#include <tl2/test_support.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "font_weight.h"
#include "installed_game.h"
#include "resource_ids.h"

namespace tl2::patcher::e2e {
namespace {

namespace fs = std::filesystem;

// Starts the patcher in a folder that holds nothing but what the test writes, with no installed
// game. A test that writes no control file thereby tests the missing one.
class PatcherRun : public testing::Test {
protected:
    void SetUp() override {
        expectDisplayForPatcher();
        folder_ = directory_.path();
        // The folder as the patcher will see it as its current directory.
        folderPath_ = windowsPath(folder_);
    }

    // Binary mode keeps the line ends exactly as given. The stream is a temporary, so the file is
    // closed and complete at the end of the statement, before the patcher is started.
    void writeControlFile(const std::string& content) const {
        std::ofstream(folder_ / "patch.dat", std::ios::binary) << content;
    }

    // Runs the patcher and checks that the session itself worked.
    SessionRecord run(SessionScript script = {}) const {
        SessionRecord record = runSession(TL2_PATCHER_EXE, folderPath_, script);
        // A failure here does not stop the test, so the record is returned and the checks that
        // follow still report what was seen.
        EXPECT_EQ(record.failure, "");
        return record;
    }

    // Pictures are saved under a Unix path, as SessionScript asks for, so the folder is converted
    // with unixPath. It is created first; one that already exists is no error.
    static std::string picturePath(const std::string& name) {
        fs::create_directories(TL2_PICTURES_DIR);
        return unixPath(TL2_PICTURES_DIR) + "/" + name;
    }

    tl2::test::TempDir directory_;  // a folder of its own for each test, so that runs never meet
    fs::path folder_;
    std::string folderPath_;
};

// No control file is written, so the patcher stops at its first read. The full path in the message
// is the folder's Windows form, kept in folderPath_, plus the file name.
TEST_F(PatcherRun, NamesAMissingControlFileByItsFullPath) {
    SessionScript script;
    script.pictures[errorCaption] = picturePath("missing-control-file.png");
    const SessionRecord record = run(script);

    EXPECT_EQ(record.exitCode, 1u);
    EXPECT_EQ(record.captions(), (std::vector<std::string>{statusCaption, errorCaption}));
    const Scene* missing = record.sceneOf(errorCaption);
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->newest.textsOf("Static"),
              (std::vector<std::string>{
                  "Eine benötigte Datei wurde nicht gefunden:", folderPath_ + "\\patch.dat",
                  "Die Installation wird abgebrochen."}));
    // The same path again, this time read by control id, which ties the text to the field meant
    // for it and not just to its position among the texts.
    EXPECT_EQ(missing->newest.control(CONTROL_MISSING_FILE_PATH).text, folderPath_ + "\\patch.dat");
    EXPECT_EQ(missing->newest.control(IDOK).text, "OK");
    const WindowSnapshot* status = statusWindowIn(*missing);
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(missing->newest.owner, status->handle);
}

TEST_F(PatcherRun, ReportsACorruptControlFile) {
    // The only file block breaks off after SOURCE: there is no DEST, and LANGUAGE is absent too.
    writeControlFile("VERSION: 2.0.2\nFILECOUNT: 1\nFILE: 0\nSOURCE: world.dat\n");
    const SessionRecord record = run();

    EXPECT_EQ(record.exitCode, 1u);
    EXPECT_EQ(record.captions(), (std::vector<std::string>{statusCaption, errorCaption}));
    const Scene* corrupt = record.sceneOf(errorCaption);
    ASSERT_NE(corrupt, nullptr);
    EXPECT_EQ(corrupt->newest.textsOf("Button"),
              (std::vector<std::string>{"OK", ""}));  // OK, frame
    EXPECT_EQ(
        corrupt->newest.textsOf("Static"),
        (std::vector<std::string>{"Die Steuerungsdatei des Pachtes ist fehlerhaft! Bitte laden "
                                  "Sie den Patch erneut aus dem Internet herunter!"}));
}

TEST_F(PatcherRun, TakesTheTitleAsCaptionEvenWhenTheFileIsRefused) {
    // TITLE stands before the lines that get the file refused, among them a SOURCE that leads out
    // of the patch folder with "..". The status window must show the title although the rest is
    // not accepted.
    writeControlFile(
        "TITLE: Tolmaren 2 - Update 2.0.2\nVERSION: 2.0.2\nFILECOUNT: 1\n"
        "SOURCE: ..\\world.dat\nDEST: world.dat\n");
    SessionScript script;
    script.pictures[errorCaption] = picturePath("corrupt-control-file.png");
    const SessionRecord record = run(script);

    EXPECT_EQ(record.exitCode, 1u);
    const Scene* corrupt = record.sceneOf(errorCaption);
    ASSERT_NE(corrupt, nullptr);
    EXPECT_EQ(corrupt->newest.control(IDOK).text, "OK");
    const WindowSnapshot* status = statusWindowIn(*corrupt);
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->caption, "Tolmaren 2 - Update 2.0.2");
}

TEST_F(PatcherRun, ShowsTheStepsInTheStatusWindow) {
    // Without a control file the run stops at the error dialog, which leaves the status window on
    // screen in its initial state for reading.
    const SessionRecord record = run();
    const Scene* missing = record.sceneOf(errorCaption);
    ASSERT_NE(missing, nullptr);
    const WindowSnapshot* status = statusWindowIn(*missing);
    ASSERT_NE(status, nullptr);

    EXPECT_EQ(status->caption, statusCaption);
    const std::vector<std::string> texts = status->textsOf("Static");
    // Fatal, because texts[0] is read next.
    ASSERT_EQ(texts.size(), 5u);
    EXPECT_EQ(texts[0], "Das Spiel wird aktualisiert. \n\nBitte haben Sie etwas Geduld.");
    struct Label {
        int id;
        const char* text;
        bool enabled;
    };
    // The control file is read before any step label is reached.
    for (const Label& label : {Label{CONTROL_STEP_CHECK, "Prüfung der Originaldaten...", true},
                               Label{CONTROL_STEP_APPLY, "Durchführung der Änderung...", false},
                               Label{CONTROL_STEP_FINISH, "Update beenden...", false}}) {
        SCOPED_TRACE(label.id);
        const ControlSnapshot& control = status->control(label.id);
        EXPECT_EQ(control.text, label.text);
        EXPECT_EQ(control.enabled, label.enabled);
        // Checked before bold(), so that a weight that could not be read does not pass for one
        // that is not bold.
        EXPECT_NE(control.fontWeight, unreadableWeight);
        EXPECT_FALSE(control.bold());
    }
}

TEST_F(PatcherRun, ClosesAMessageDialogByItsCloseBoxLikeOk) {
    SessionScript script;
    script.clicks[errorCaption] = closeBox;
    // Should the close box fail to end the dialog, the session ends the program after 60 seconds.
    // The record then has no exit code, and the comparison with 1 fails.
    script.timeout = std::chrono::seconds(60);
    const SessionRecord record = run(script);
    EXPECT_EQ(record.exitCode, 1u);
    EXPECT_EQ(record.captions(), (std::vector<std::string>{statusCaption, errorCaption}));
}

// A control file that loads leads to the installation check, which finds no
// installation in the test's registry.
TEST_F(PatcherRun, RefusesAValidControlFileWithoutAnInstallation) {
    // Without FILECOUNT and REGISTRYCOUNT the file still loads; a refusal would bring up
    // errorCaption in place of the caption expected below.
    writeControlFile("LANGUAGE: deu\nVERSION: 2.0.2\n");
    const SessionRecord record = run();
    EXPECT_EQ(record.exitCode, 1u);
    EXPECT_EQ(record.captions(),
              (std::vector<std::string>{statusCaption, "Installation nicht korrekt"}));
}

// Looks up one string of the version block. The folder name 0c0704b0 joins the language 0x0c07 and
// the code page 0x04b0, which is 1200, the same pair that the test reads from Translation.
std::string versionText(const std::vector<char>& block, const std::string& name) {
    char* text = nullptr;
    UINT length = 0;
    const std::string path = "\\StringFileInfo\\0c0704b0\\" + name;
    if (!VerQueryValueA(block.data(), path.c_str(), reinterpret_cast<void**>(&text), &length)) {
        // A text of its own, so that a missing entry can be told from an empty one in the failure
        // message.
        return "(missing)";
    }
    // For "1, 0, 0, 1" the length is 11, ten characters and the zero. Going through c_str() cuts
    // the string at the zero; with it inside, the comparison with the literal would fail.
    return std::string(text, length).c_str();  // the length counts the terminator
}

// Reads the resources of the program file without starting it, so it needs neither the fixture nor
// a display.
TEST(PatcherProgram, CarriesItsVersionBlock) {
    // The size is 0 when the version block cannot be found, which leaves the vector empty and
    // stops the test at the next line.
    std::vector<char> block(GetFileVersionInfoSizeA(TL2_PATCHER_EXE, nullptr));
    ASSERT_FALSE(block.empty());
    ASSERT_TRUE(
        GetFileVersionInfoA(TL2_PATCHER_EXE, 0, static_cast<DWORD>(block.size()), block.data()));

    // VerQueryValueA sets pointers into block and copies nothing, so block has to stay alive and
    // unchanged while they are used.
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\", reinterpret_cast<void**>(&fixed), &length));
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0x00000001u);
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwProductVersionLS, 0x00000001u);

    WORD* translation = nullptr;
    ASSERT_TRUE(VerQueryValueA(block.data(), "\\VarFileInfo\\Translation",
                               reinterpret_cast<void**>(&translation), &length));
    // Four bytes are exactly one pair of language and code page, so both indexes below lie within
    // the value and no second translation exists.
    ASSERT_EQ(length, 4u);
    EXPECT_EQ(translation[0], 0x0c07);  // German (Austria)
    EXPECT_EQ(translation[1], 1200);    // Unicode

    EXPECT_EQ(versionText(block, "FileVersion"), "1, 0, 0, 1");
    EXPECT_EQ(versionText(block, "ProductVersion"), "1, 0, 0, 1");
    EXPECT_EQ(versionText(block, "FileDescription"), "patcher");
    EXPECT_EQ(versionText(block, "InternalName"), "patcher");
    EXPECT_EQ(versionText(block, "OriginalFilename"), "patcher.exe");
}

}  // namespace
}  // namespace tl2::patcher::e2e
