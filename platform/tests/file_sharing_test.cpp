// Sharing between opens of one file, as Windows has it: read-shared read
// opens coexist, and any open with write access or without sharing excludes
// every other open, within this process and across processes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_files.h"

namespace tl2::platform::test {
namespace {

// One way of opening a file. The name labels failures and also crosses to the child process, where
// modeNamed turns it back into a mode, so the names have to differ from one another.
struct OpenMode {
    const char* name;
    Access access;
    Share share;
};

const OpenMode sharedRead{"sharedRead", Access::read, Share::read};
const OpenMode exclusiveRead{"exclusiveRead", Access::read, Share::none};
const OpenMode sharedEdit{"sharedEdit", Access::readWrite, Share::read};
const OpenMode exclusiveEdit{"exclusiveEdit", Access::readWrite, Share::none};
// The list that modeNamed searches: a mode missing here is unknown to the child as well as to the
// loops below.
const OpenMode allModes[] = {sharedRead, exclusiveRead, sharedEdit, exclusiveEdit};

// Compares the text of the names and returns a pointer into allModes, which stays valid for the
// whole run, or null for an unknown name.
const OpenMode* modeNamed(const std::string& name) {
    for (const auto& mode : allModes) {
        if (name == mode.name) return &mode;
    }
    return nullptr;
}

// Child mode: opens args[0] in the mode named args[1], with createAlways when
// args[2] says so; exits with the OpenError.
int openInChild(const std::vector<std::string>& args) {
    // The routine needs exactly a path, a mode name and a disposition; with anything else it exits
    // with 100 before it touches a file.
    const OpenMode* mode = args.size() == 3 ? modeNamed(args[1]) : nullptr;
    if (mode == nullptr) return 100;
    const auto disposition =
        args[2] == "createAlways" ? Disposition::createAlways : Disposition::openExisting;
    // Starting from other means that an error left unset does not read as a successful open in the
    // parent.
    OpenError error = OpenError::other;
    // The returned File is a temporary that dies at the end of this statement, so the child keeps
    // no claim and only the error code goes back.
    openFile(args[0], mode->access, mode->share, disposition, &error);
    return static_cast<int>(error);
}
// Initialized before main runs, in parent and child alike, since the child is this same program
// and looks the name up from its main.
const bool openInChildRegistered = tl2::test::registerChildMode("open", openInChild);

// Opens path in a child process and waits for it. The range checks report an exit code such as -1,
// for a child that did not start, as a failure instead of letting the cast below hide it; the
// upper one takes other as the largest OpenError.
OpenError openInOtherProcess(const std::string& path, const OpenMode& mode,
                             Disposition disposition = Disposition::openExisting) {
    const int exitCode = tl2::test::runChildMode(
        "open", {path, mode.name,
                 disposition == Disposition::createAlways ? "createAlways" : "openExisting"});
    EXPECT_GE(exitCode, 0);
    EXPECT_LE(exitCode, static_cast<int>(OpenError::other));
    return static_cast<OpenError>(exitCode);
}

std::string describe(const OpenMode& first, const OpenMode& second) {
    return std::string(first.name) + " then " + second.name;
}

using FileSharingTest = FileTest;

// Only two read-shared read opens may coexist; every other pair conflicts,
// whichever of the two came first.
bool isSharedRead(const OpenMode& mode) {
    return mode.access == Access::read && mode.share == Share::read;
}
// Of the 16 ordered pairs of allModes this holds for one, sharedRead with sharedRead; sharedRead
// with sharedEdit already fails on the second one's access.
bool mayCoexist(const OpenMode& first, const OpenMode& second) {
    return isSharedRead(first) && isSharedRead(second);
}

TEST_F(FileSharingTest, OpensInOneProcessConflictAsOnWindows) {
    writeWholeFile(path, "content");
    for (const auto& first : allModes) {
        for (const auto& second : allModes) {
            // Both held and other close at the end of each inner pass, so the next pair starts
            // with a free file; a claim left behind would fail the assertion below.
            auto held = openFile(path, first.access, first.share);
            ASSERT_NE(held, nullptr) << first.name;
            // Set to none beforehand, so the conflict branch passes only if the open really stores
            // sharingViolation.
            OpenError error = OpenError::none;
            auto other =
                openFile(path, second.access, second.share, Disposition::openExisting, &error);
            if (mayCoexist(first, second)) {
                EXPECT_NE(other, nullptr) << describe(first, second);
                EXPECT_EQ(error, OpenError::none) << describe(first, second);
            } else {
                EXPECT_EQ(other, nullptr) << describe(first, second);
                EXPECT_EQ(error, OpenError::sharingViolation) << describe(first, second);
            }
        }
    }
}

TEST_F(FileSharingTest, ManyReadSharedOpensCoexistAndCloseReleasesTheClaim) {
    writeWholeFile(path, "content");
    std::vector<std::unique_ptr<File>> readers;
    for (int i = 0; i < 5; ++i) {
        readers.push_back(openShared(path));
        ASSERT_NE(readers.back(), nullptr) << "reader " << i;
    }
    EXPECT_EQ(openExclusive(path), nullptr);
    // Destroying a reader closes it: four of the five claims remain, and they must still keep the
    // exclusive open out.
    readers.pop_back();
    EXPECT_EQ(openExclusive(path), nullptr) << "other readers are still open";
    readers.clear();

    auto editor = openExclusive(path);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(openShared(path), nullptr);
    // The same check in the other direction: once the editor is closed, its claim must no longer
    // stop a reader.
    editor.reset();
    EXPECT_NE(openShared(path), nullptr);
}

TEST_F(FileSharingTest, CreateAlwaysOnAFileOpenElsewhereFailsAndLeavesItIntact) {
    for (const auto& holder : allModes) {
        // Written afresh for each holder, so that damage in one pass cannot show up as a failure
        // of the next.
        writeWholeFile(path, "precious");
        auto held = openFile(path, holder.access, holder.share);
        ASSERT_NE(held, nullptr) << holder.name;
        OpenError error = OpenError::none;
        // createAlways empties an existing file, so the refusal has to come before the truncation;
        // the content check below tells the two orders apart.
        EXPECT_EQ(openFile(path, Access::readWrite, Share::none, Disposition::createAlways, &error),
                  nullptr)
            << holder.name;
        EXPECT_EQ(error, OpenError::sharingViolation) << holder.name;
        // The holder has to go before the file is read back, because on Windows a Share::none
        // holder also shuts out the plain stream in readWholeFile.
        held.reset();
        EXPECT_EQ(readWholeFile(path), "precious") << holder.name;
    }
}

TEST_F(FileSharingTest, OpensInTwoProcessesConflictAsOnWindows) {
    writeWholeFile(path, "content");
    // One holder that can coexist with a reader and one that cannot coexist with anything: 2 x 4
    // child opens, of which one succeeds and seven report a sharing violation.
    const OpenMode holders[] = {sharedRead, exclusiveEdit};
    for (const auto& first : holders) {
        auto held = openFile(path, first.access, first.share);
        ASSERT_NE(held, nullptr) << first.name;
        for (const auto& second : allModes) {
            const OpenError expected =
                mayCoexist(first, second) ? OpenError::none : OpenError::sharingViolation;
            // Each child has exited before the next one starts, so held is the only open it can
            // conflict with.
            EXPECT_EQ(openInOtherProcess(path, second), expected) << describe(first, second);
        }
    }
    // Nothing holds the file any more: the child's exclusive open succeeds.
    EXPECT_EQ(openInOtherProcess(path, exclusiveEdit), OpenError::none);
}

TEST_F(FileSharingTest, CreateAlwaysInAnotherProcessFailsAndLeavesTheFileIntact) {
    writeWholeFile(path, "precious");
    auto held = openShared(path);
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(openInOtherProcess(path, exclusiveEdit, Disposition::createAlways),
              OpenError::sharingViolation);
    held.reset();
    EXPECT_EQ(readWholeFile(path), "precious");
}

}  // namespace
}  // namespace tl2::platform::test
