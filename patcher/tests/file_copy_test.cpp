/*
 * Tests copyFileWithProgress on real files in a temporary folder, with a FakeUi in place of the
 * windows. The fixture's copy() runs it from source_ to destination_; the tests then compare the
 * result, the files on disk, and the progress window's record and events. Failures come from
 * faults injected into the platform layer, cancels from FakeUi's planned key press.
 */
#include "file_copy.h"

#include <gtest/gtest.h>
#include <tl2/platform/fault_injection.h>
#include <tl2/platform/file.h>
#include <tl2/test_support.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fake_ui.h"

namespace tl2::patcher {
namespace {

using platform::FaultPoint;
using test::FakeUi;
using test::ProgressRecord;

// i * 7 alone repeats every 256 bytes, which would make all 65,536-byte chunks equal. Adding i /
// 65536 shifts each chunk by one: byte 0 is 0, byte 65536 is 1, so a swapped or repeated chunk
// shows.
std::string patterned(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 + i / 65536);
    return bytes;
}

class CopyFileWithProgress : public testing::Test {
protected:
    // A planned fault lives outside the fixture, so one left behind by a test would strike the
    // next.
    void TearDown() override { platform::clearFaults(); }

    void writeSource(const std::string& content) {
        std::ofstream(source_, std::ios::binary) << content;
    }

    static std::string contentOf(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    CopyResult copy() { return copyFileWithProgress(ui_, source_.c_str(), destination_.c_str()); }

    // The first window opened on this ui_. at() throws if the copy opened none, where operator[]
    // would be undefined.
    const ProgressRecord& window() const { return ui_.progressWindows.at(0); }

    tl2::test::TempDir dir_;
    // Built from dir_, which must therefore stay declared before both paths.
    std::string source_ = dir_.file("source.bin");
    std::string destination_ = dir_.file("destination.bin");
    FakeUi ui_;
};

TEST_F(CopyFileWithProgress, CopiesInChunksWithOneStepEach) {
    struct Case {
        std::size_t size;
        std::uint16_t upper;
        int chunks;
    };
    // upper is the size divided by 65,536, rounded down, plus 1: 100000 gives 1 + 1 = 2, and
    // 131072 gives 2 + 1 = 3.
    const Case cases[] = {
        {0, 1, 0},       // the bar never moves
        {100000, 2, 2},  // 65,536 and 34,464 bytes: the bar ends full
        {131072, 3, 2},  // two whole chunks: one step short of full
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        // window() reads the first record, so without a new FakeUi later rows would look at the
        // first row's window.
        ui_ = FakeUi();
        const std::string content = patterned(c.size);
        writeSource(content);
        // An existing destination has to be replaced whole; in the row of size 0 nothing of this
        // text may remain.
        std::ofstream(destination_) << "the old file";

        EXPECT_EQ(copy(), CopyResult::copied);
        EXPECT_EQ(contentOf(destination_), content);
        ASSERT_EQ(ui_.progressWindows.size(), 1u);
        EXPECT_EQ(window().source, source_);
        EXPECT_EQ(window().destination, destination_);
        EXPECT_EQ(window().upper, c.upper);
        EXPECT_EQ(window().step, 1);
        EXPECT_EQ(window().stepsTaken, c.chunks);
        EXPECT_EQ(window().position, c.chunks);
        EXPECT_EQ(ui_.pumps, c.chunks) << "one pump per chunk";
        EXPECT_TRUE(window().destroyed);
        const std::vector<std::string> opening(ui_.events.begin(), ui_.events.begin() + 3);
        EXPECT_EQ(opening,
                  (std::vector<std::string>{"progress opened", "progress shown", "progress texts"}))
            << "the window is painted before its texts are set";
    }
}

TEST_F(CopyFileWithProgress, TheBarsRangeIsTakenTo16Bits) {
    EXPECT_EQ(copyProgressRange(65535), 1);
    EXPECT_EQ(copyProgressRange(65536), 2);
    // 65535 * 65536 bytes are 65,535 whole chunks; the 1 added makes 65,536, which has no place in
    // 16 bits.
    EXPECT_EQ(copyProgressRange(65535ull * 65536), 0) << "65,536 wraps to 0";
    EXPECT_EQ(copyProgressRange(65536ull * 65536 + 1), 1);
}

// The pump after the first chunk hides the window, and the copy has to notice before it moves the
// second of three chunks. It then removes the destination it had begun.
TEST_F(CopyFileWithProgress, StopsBeforeTheNextChunkWhenTheUserConfirmsACancel) {
    writeSource(patterned(3 * 65536));
    ui_.cancelAfterSteps(1, true);
    EXPECT_EQ(copy(), CopyResult::cancelled);
    EXPECT_EQ(window().stepsTaken, 1) << "no chunk after the cancel";
    EXPECT_FALSE(platform::pathExists(destination_.c_str()));
    EXPECT_FALSE(window().destroyed) << "the hidden window goes with the status window";
    EXPECT_EQ(contentOf(source_).size(), 3u * 65536);
}

TEST_F(CopyFileWithProgress, GoesOnWhenTheUserDeclinesTheCancel) {
    const std::string content = patterned(3 * 65536);
    writeSource(content);
    ui_.cancelAfterSteps(1, false);
    EXPECT_EQ(copy(), CopyResult::copied);
    EXPECT_EQ(contentOf(destination_), content);
    EXPECT_EQ(window().stepsTaken, 3);
    // Counted in events, since the fake's planned cancel adds nothing to dialogs.
    const auto asked = std::count(ui_.events.begin(), ui_.events.end(), "dialog 111");
    EXPECT_EQ(asked, 1);
}

TEST_F(CopyFileWithProgress, ReportsEachFailureAndLeavesNoPartialDestination) {
    struct Case {
        const char* what;
        FaultPoint point;
        int nth;
        CopyResult expected;
    };
    // nth counts the calls that reach the fault point: the first open is the source's, the second
    // the destination's. The rows with read 2 and write 2 fail after one chunk has been copied,
    // when a partial destination exists to be deleted.
    const Case cases[] = {
        {"source not opened", FaultPoint::open, 1, CopyResult::sourceNotOpened},
        {"source size unknown", FaultPoint::size, 1, CopyResult::sourceNotOpened},
        {"destination not created", FaultPoint::open, 2, CopyResult::destinationNotCreated},
        {"destination not extended", FaultPoint::setEndOfFile, 1, CopyResult::notWritten},
        {"no buffer", FaultPoint::pages, 1, CopyResult::notWritten},
        {"first read fails", FaultPoint::read, 1, CopyResult::notWritten},
        {"a later read fails", FaultPoint::read, 2, CopyResult::notWritten},
        {"a write fails", FaultPoint::write, 2, CopyResult::notWritten},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both files are written anew for each row, because a row that ends in notWritten has lost
        // its destination.
        writeSource(patterned(3 * 65536));
        std::ofstream(destination_) << "the old file";
        platform::injectFault(c.point, c.nth);
        EXPECT_EQ(copy(), c.expected);
        // Cleared before the checks, so that a fault that was not used up cannot disturb them or
        // the next row.
        platform::clearFaults();
        // Only a destination the copy created is its to delete.
        if (c.expected != CopyResult::notWritten) continue;
        EXPECT_FALSE(platform::pathExists(destination_.c_str()));
        EXPECT_TRUE(tl2::test::fileIsClosed(source_)) << "the source was left open";
    }
}

TEST_F(CopyFileWithProgress, RefusesAMissingSourceAndADestinationInAMissingFolder) {
    // Nothing has written the source yet, so the copy fails at its first open.
    EXPECT_EQ(copy(), CopyResult::sourceNotOpened);
    writeSource("x");
    destination_ = dir_.file("missing/destination.bin");
    EXPECT_EQ(copy(), CopyResult::destinationNotCreated);
}

}  // namespace
}  // namespace tl2::patcher
