// Copies between files and within one file: the bytes that arrive, the count
// reported at the end of the source and after a failure, and the recording of
// a copy's writes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_files.h"
#include "tl2/platform/change_recording.h"
#include "tl2/platform/fault_injection.h"
#include "tl2/platform/system.h"

namespace tl2::platform::test {
namespace {

// Bytes that differ from their neighbours, so that a piece copied to the
// wrong place shows.
std::string pattern(std::size_t size) {
    std::string bytes(size, '\0');
    // i * 7 alone repeats every 256 bytes in its low byte. The slowly growing i / 251 breaks that
    // up: byte 0 is 0, while byte 256 is (1792 + 1) & 0xFF = 1. A shift by 256 bytes is therefore
    // visible too.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return bytes;
}

class FileCopyTest : public FileTest {
protected:
    // A test may end early with a plan pending or a recording running; both would otherwise carry
    // over into the next test.
    void TearDown() override {
        clearFaults();
        stopRecordingChanges();
    }

    const std::string other = dir.file("other.bin");
    // The buffer is much smaller than most of the copies, so a copy that goes through it needs
    // several rounds.
    PageBuffer buffer{4096};
};

TEST_F(FileCopyTest, CopiesRangesBetweenAndWithinFiles) {
    constexpr std::size_t size = 40000;
    const std::string original = pattern(size);
    // In the cases within one file the target starts below the source. With a gap of 100 bytes one
    // buffer of 4096 reaches over it; with 12999 bytes the gap is more than three buffers wide. In
    // both, the end of the target range covers the start of the source range, which must have been
    // read before it is overwritten.
    const struct {
        const char* what;
        bool withinOneFile;
        std::uint64_t from;
        std::uint64_t to;
        std::uint64_t count;
    } cases[] = {
        {"another file, whole", false, 0, 0, size},
        {"another file, into the middle, past its end", false, 100, 39000, 30000},
        {"one file, apart", true, 20000, 3, 20000},
        {"one file, overlapping, gap below the buffer", true, 1000, 900, 39000},
        {"one file, overlapping, gap of several buffers", true, 13000, 1, 27000},
        {"nothing", false, 5, 5, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case changes the files, so both are written anew before it.
        writeWholeFile(path, original);
        writeWholeFile(other, std::string(size, 'o'));
        auto source = openExclusive(path);
        auto target = c.withinOneFile ? nullptr : openExclusive(other);
        ASSERT_NE(source, nullptr);
        // Within one file the same File object is source and target; target is then null and must
        // not be dereferenced.
        File& into = c.withinOneFile ? *source : *target;

        std::uint64_t copied = 12345;
        EXPECT_TRUE(into.copyFrom(*source, c.from, c.to, c.count, buffer.bytes(), &copied));
        EXPECT_EQ(copied, c.count);
        // The handles are closed before the result is read back by path. Resetting the null target
        // of a one-file case does nothing.
        source.reset();
        target.reset();

        std::string expected = c.withinOneFile ? original : std::string(size, 'o');
        // The second case ends at 39000 + 30000 = 69000, beyond the 40000 bytes of the target, so
        // the expected content has to grow with it.
        if (expected.size() < c.to + c.count) expected.resize(c.to + c.count);
        // The bytes come from the untouched original. An overlapping copy must thus give the same
        // result as if its source range had been read whole beforehand.
        expected.replace(c.to, c.count, original.substr(c.from, c.count));
        EXPECT_EQ(readWholeFile(c.withinOneFile ? path : other), expected);
    }
}

TEST_F(FileCopyTest, StopsWhereTheSourceEnds) {
    writeWholeFile(path, pattern(10000));
    auto source = openShared(path);
    auto target = openFile(other, Access::write, Share::none, Disposition::createAlways);
    ASSERT_NE(source, nullptr);
    ASSERT_NE(target, nullptr);
    std::uint64_t copied = 0;
    // Of the 65536 bytes asked for, only 10000 - 1000 = 9000 exist. Running into the end of the
    // source is a success, and the count is the only sign of it.
    EXPECT_TRUE(target->copyFrom(*source, 1000, 0, 65536, buffer.bytes(), &copied));
    EXPECT_EQ(copied, 9000u);
    // Starting exactly at the end also succeeds; the count must be set to 0 and not keep the 9000
    // of the call before.
    EXPECT_TRUE(target->copyFrom(*source, 10000, 9000, 100, buffer.bytes(), &copied));
    EXPECT_EQ(copied, 0u);
    target.reset();
    EXPECT_EQ(readWholeFile(other), pattern(10000).substr(1000));
}

// A failing read or write ends the copy; what arrived before it is counted
// and nothing after it is written. The first transfer's failure leaves the
// target untouched; the second fails only where the copy takes more than one
// (through the buffer), and otherwise the copy is whole.
TEST_F(FileCopyTest, AFailedTransferEndsTheCopyWithWhatArrivedCounted) {
    constexpr std::size_t size = 3 * 4096 + 100;
    for (const FaultPoint point : {FaultPoint::read, FaultPoint::write}) {
        for (int nth = 1; nth <= 2; ++nth) {
            SCOPED_TRACE(testing::Message()
                         << (point == FaultPoint::read ? "read " : "write ") << nth);
            writeWholeFile(path, pattern(size));
            auto source = openShared(path);
            auto target = openFile(other, Access::write, Share::none, Disposition::createAlways);
            ASSERT_NE(source, nullptr);
            ASSERT_NE(target, nullptr);
            injectFault(point, nth);
            std::uint64_t copied = 12345;
            const bool done = target->copyFrom(*source, 0, 0, size, buffer.bytes(), &copied);
            const bool fired = faultFired(point);
            clearFaults();
            target.reset();
            EXPECT_EQ(done, !fired);
            EXPECT_EQ(copied == size, done);
            if (nth == 1) {
                EXPECT_TRUE(fired);
                EXPECT_EQ(copied, 0u);
            }
            const std::string arrived = readWholeFile(other);
            EXPECT_EQ(arrived.size(), copied);
            EXPECT_EQ(arrived, pattern(size).substr(0, copied));
        }
    }
}

// Within one file and between two, the copy goes through the kernel; what
// the recording says it wrote rebuilds the file.
TEST_F(FileCopyTest, ACopyWhileRecordingIsRecordedAsTheWritesItMakes) {
    const std::string original = pattern(10000);
    for (const bool withinOneFile : {true, false}) {
        SCOPED_TRACE(withinOneFile ? "within one file" : "between files");
        writeWholeFile(path, original);
        writeWholeFile(other, std::string(6000, 'o'));
        startRecordingChanges();
        auto target = openExclusive(withinOneFile ? path : other);
        auto source = withinOneFile ? nullptr : openShared(path);
        ASSERT_NE(target, nullptr);
        File& from = withinOneFile ? *target : *source;
        std::uint64_t copied = 0;
        ASSERT_TRUE(target->copyFrom(from, 5000, 10, 5000, buffer.bytes(), &copied));
        EXPECT_EQ(copied, 5000u);
        const std::vector<FileChange> changes = stopRecordingChanges();
        target.reset();
        source.reset();

        const std::string targetPath = withinOneFile ? path : other;
        std::string rebuilt = withinOneFile ? original : std::string(6000, 'o');
        ASSERT_FALSE(changes.empty());
        for (const FileChange& change : changes) {
            ASSERT_EQ(change.kind, FileChange::Kind::write);
            ASSERT_EQ(change.path, targetPath);
            std::copy(change.bytes.begin(), change.bytes.end(), rebuilt.begin() + change.offset);
        }
        EXPECT_EQ(rebuilt, readWholeFile(targetPath));
        EXPECT_EQ(readWholeFile(targetPath).substr(10, 5000), original.substr(5000));
    }
}

}  // namespace
}  // namespace tl2::platform::test
