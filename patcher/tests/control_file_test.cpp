#include "control_file.h"

#include <gtest/gtest.h>
#include <tl2/platform/fault_injection.h>
#include <tl2/test_support.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "fake_ui.h"
#include "native_path.h"

namespace tl2::patcher {
namespace {

namespace fs = std::filesystem;
using platform::FaultPoint;
using test::FakeUi;
using test::ShownDialog;

// Each test runs in a fresh directory of its own as the current directory,
// as the patcher runs in its patch folder.
class LoadControlFile : public testing::Test {
protected:
    void SetUp() override {
        previous_ = fs::current_path();
        enter(directory_.path());
    }

    void TearDown() override {
        platform::clearFaults();
        fs::current_path(previous_);
    }

    // Changing directory has to go through here, or currentDirectory_ and the paths built from it
    // no longer match what the loader joins.
    void enter(const fs::path& folder) {
        fs::create_directories(folder);
        fs::current_path(folder);
        // The directory as the system reports it, which is what the patcher joins.
        currentDirectory_ = fs::current_path().string();
    }

    // The name is relative, so the file lands in the directory entered last. Binary mode keeps the
    // byte count exact for the size tests, and the temporary stream closes the file before the
    // call returns.
    static void writeControlFile(const std::string& content) {
        std::ofstream(controlFileName, std::ios::binary) << content;
    }

    std::string controlFilePath() const {
        return currentDirectory_ + pathSeparator + controlFileName;
    }

    // Uses the fixture's ui_ and control_, whose events add up over calls; tests that load more
    // than once make fresh ones for the later loads.
    bool load() { return loadControlFile(ui_, control_); }

    FakeUi ui_;
    PatchControl control_;
    tl2::test::TempDir directory_;
    // Kept apart from folder_, as the system may report another spelling of it, for instance with
    // links resolved.
    std::string currentDirectory_;

private:
    fs::path previous_;
};

TEST_F(LoadControlFile, ReadsAValidFileAndTakesItsTitleAsCaption) {
    writeControlFile(
        "LANGUAGE: deu\nVERSION: 2.0.2\nTITLE: Update 2.0.2\nFILECOUNT: 1\n"
        "SOURCE: a.txt\nDEST: b.txt\n");
    EXPECT_TRUE(load());
    EXPECT_EQ(control_.patchVersion, "2.0.2");
    ASSERT_EQ(control_.fileCount(), 1);
    EXPECT_EQ(control_.files[0].destination, "b.txt");
    EXPECT_EQ(ui_.events, std::vector<std::string>{"caption Update 2.0.2"});
}

TEST_F(LoadControlFile, KeepsTheCaptionWithoutATitle) {
    writeControlFile("VERSION: 2.0.2\n");
    EXPECT_TRUE(load());
    // No caption event at all, not one with an empty text.
    EXPECT_TRUE(ui_.events.empty());
}

TEST_F(LoadControlFile, NamesTheFullPathOfAMissingFile) {
    EXPECT_FALSE(load());
    const std::vector<ShownDialog> expected = {
        {Dialog::missingFile, {{CONTROL_MISSING_FILE_PATH, controlFilePath()}}}};
    EXPECT_EQ(ui_.dialogs, expected);
    EXPECT_TRUE(ui_.captions.empty());
}

TEST_F(LoadControlFile, NamesTheFileAloneWhenTheFullPathDoesNotFit) {
    // A directory that fits a path field by itself, but not with the file's name.
    const std::size_t length = currentDirectory_.size();
    ASSERT_LT(length, 230u);
    enter(directory_.path() / std::string(250 - length - 1, 'd'));
    ASSERT_EQ(currentDirectory_.size(), 250u);
    writeControlFile("VERSION: 2.0.2\n");

    EXPECT_FALSE(load());
    const std::vector<ShownDialog> expected = {
        {Dialog::missingFile, {{CONTROL_MISSING_FILE_PATH, "patch.dat"}}}};
    EXPECT_EQ(ui_.dialogs, expected);
}

#ifndef _WIN32
// Windows does not let the current directory of a process be removed.
TEST_F(LoadControlFile, NamesTheFileAloneWhenTheCurrentDirectoryIsUnknown) {
    fs::remove(directory_.path());
    EXPECT_FALSE(load());
    const std::vector<ShownDialog> expected = {
        {Dialog::missingFile, {{CONTROL_MISSING_FILE_PATH, "patch.dat"}}}};
    EXPECT_EQ(ui_.dialogs, expected);
}
#endif

// The title is taken even from a file that is then refused, provided it stands before the fault.
// The empty file and the one without a version parse without a fault; it is the loader that
// requires the version.
TEST_F(LoadControlFile, ReportsACorruptFileAfterTakingItsTitle) {
    struct Case {
        const char* what;
        std::string content;
        std::vector<std::string> events;
    };
    const Case cases[] = {
        {"an empty file", "", {"dialog 114"}},
        {"no version",
         "TITLE: Update 2.0.2\nLANGUAGE: deu\n",
         {"caption Update 2.0.2", "dialog 114"}},
        {"a title before a fault",
         "TITLE: Update 2.0.2\nVERSION: 2.0.2\nFILECOUNT: 1\nFILECOUNT: 1\n",
         {"caption Update 2.0.2", "dialog 114"}},
        {"a fault before the title",
         "VERSION: 2.0.2\nbroken\nTITLE: Update 2.0.2\n",
         {"dialog 114"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeControlFile(c.content);
        FakeUi ui;
        PatchControl control;
        EXPECT_FALSE(loadControlFile(ui, control));
        EXPECT_EQ(ui.events, c.events);
        // The corrupt-file dialog, unlike the missing-file one, is given no text to fill in.
        EXPECT_EQ(ui.dialogs.at(0).fill, DialogFill{});
    }
}

TEST_F(LoadControlFile, ReadsFilesBelow16KiBAndRefusesLargerOnesUnread) {
    // A valid file padded with blanks to the size under test: refused unread,
    // its title never reaches the caption.
    const std::string valid = "TITLE: Update\nVERSION: 2.0.2\n";
    // 16383 bytes is the largest size read; one byte more, below, is refused.
    writeControlFile(valid + std::string(16383 - valid.size(), ' '));
    EXPECT_TRUE(load());
    EXPECT_EQ(ui_.events, std::vector<std::string>{"caption Update"});

    writeControlFile(valid + std::string(16384 - valid.size(), ' '));
    FakeUi ui;
    PatchControl control;
    EXPECT_FALSE(loadControlFile(ui, control));
    EXPECT_EQ(ui.events, std::vector<std::string>{"dialog 114"});
}

// The file is valid, so without the fault its title would reach the caption; dialog 114 alone
// shows that the load stopped before parsing.
TEST_F(LoadControlFile, ReportsAFileThatCannotBeSizedOrReadAsCorrupt) {
    for (const FaultPoint point : {FaultPoint::size, FaultPoint::read}) {
        SCOPED_TRACE(static_cast<int>(point));
        writeControlFile("TITLE: Update\nVERSION: 2.0.2\n");
        platform::injectFault(point, 1);
        FakeUi ui;
        PatchControl control;
        EXPECT_FALSE(loadControlFile(ui, control));
        EXPECT_EQ(ui.events, std::vector<std::string>{"dialog 114"});
        // Cleared within the loop, so that the next round starts with just its own fault.
        platform::clearFaults();
    }
}

// The file exists, but a failed open is reported like an absent file, with the full path.
TEST_F(LoadControlFile, ReportsAFileThatCannotBeOpenedAsMissing) {
    writeControlFile("VERSION: 2.0.2\n");
    platform::injectFault(FaultPoint::open, 1);
    EXPECT_FALSE(load());
    ASSERT_EQ(ui_.dialogs.size(), 1u);
    EXPECT_EQ(ui_.dialogs[0].dialog, Dialog::missingFile);
    EXPECT_EQ(ui_.dialogs[0].fill, (DialogFill{{CONTROL_MISSING_FILE_PATH, controlFilePath()}}));
}

}  // namespace
}  // namespace tl2::patcher
