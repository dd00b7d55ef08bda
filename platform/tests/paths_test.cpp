// Deleting, replacing, looking up and the current directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "test_files.h"
#include "tl2/platform/system.h"

namespace tl2::platform::test {
namespace {

using PathsTest = FileTest;

TEST_F(PathsTest, DeleteRemovesAFileOnlyOnce) {
    writeWholeFile(path, "x");
    EXPECT_TRUE(pathExists(path.c_str()));
    EXPECT_TRUE(deleteFile(path.c_str()));
    EXPECT_FALSE(pathExists(path.c_str()));
    // A file that is already gone counts as a failure, so a caller that may delete twice has to
    // expect false.
    EXPECT_FALSE(deleteFile(path.c_str()));
    EXPECT_FALSE(deleteFile(nullptr));
}

// The clock and the file system agree on the epoch: a file written now
// carries the time of now.
TEST_F(PathsTest, AFileJustWrittenCarriesTheTimeOfNow) {
    const std::uint64_t before = systemTimeAsFileTime();
    writeWholeFile(path, "x");
    std::uint64_t written = 0;
    ASSERT_TRUE(modificationTime(path.c_str(), &written));
    // In units of 100 ns: 100,000,000 of them make ten seconds.
    constexpr std::uint64_t tenSeconds = 100'000'000;
    // The times are unsigned, so subtracting the later from the earlier would wrap to a huge
    // number. Taking off the smaller one gives the distance in one of the two checks and zero in
    // the other.
    EXPECT_LT(before - std::min(before, written), tenSeconds);
    EXPECT_LT(written - std::min(before, written), tenSeconds);
}

TEST_F(PathsTest, AModificationTimeIsSetExactlyToThe100Nanoseconds) {
    writeWholeFile(path, "x");
    // The last digits are not zero in the first two, so rounding to microseconds would show. As a
    // POSIX time the first is -2 s plus 500,000,100 ns, because the nanosecond part may not be
    // negative; plain division, which rounds toward zero, does not give that.
    const std::uint64_t times[] = {
        116'444'735'985'000'001,  // 1.4999999 s before 1970: a negative POSIX time
        133'590'240'001'234'567,  // 2024-05-01T08:00:00.1234567Z
        250'000'000'000'000'000,  // in 2393
    };
    for (const std::uint64_t time : times) {
        SCOPED_TRACE(time);
        ASSERT_TRUE(setModificationTime(path.c_str(), time));
        std::uint64_t read = 0;
        ASSERT_TRUE(modificationTime(path.c_str(), &read));
        EXPECT_EQ(read, time);
    }
    EXPECT_EQ(readWholeFile(path), "x");
}

TEST_F(PathsTest, AModificationTimeIsRefusedForNoFileOrBeyondWhatWindowsTakes) {
    writeWholeFile(path, "x");
    // A known time is set first, so that the check after the refused call can tell that the file
    // kept it.
    ASSERT_TRUE(setModificationTime(path.c_str(), 133'590'240'001'234'567));
    // The first value that no longer fits a signed 64-bit number.
    EXPECT_FALSE(setModificationTime(path.c_str(), std::uint64_t{1} << 63));
    std::uint64_t read = 0;
    ASSERT_TRUE(modificationTime(path.c_str(), &read));
    EXPECT_EQ(read, 133'590'240'001'234'567u);
    const std::string missing = dir.file("missing");
    EXPECT_FALSE(setModificationTime(missing.c_str(), 133'590'240'001'234'567));
    EXPECT_FALSE(modificationTime(missing.c_str(), &read));
    // Neither failed call may have created the file.
    EXPECT_FALSE(pathExists(missing.c_str()));
}

TEST_F(PathsTest, DeleteLeavesDirectoriesAlone) {
    EXPECT_FALSE(deleteFile(dir.path().string().c_str()));
    EXPECT_TRUE(pathExists(dir.path().string().c_str()));
}

TEST_F(PathsTest, ReplaceMovesAFileOverAnotherOrFailsLeavingBoth) {
    const std::string fresh = dir.file("fresh.bin");
    writeWholeFile(path, "old");
    writeWholeFile(fresh, "new");
    EXPECT_TRUE(replaceFile(fresh.c_str(), path.c_str()));
    EXPECT_EQ(readWholeFile(path), "new");
    EXPECT_FALSE(pathExists(fresh.c_str()));

    // With no source the call must fail before it touches the target, whose contents are checked
    // next.
    EXPECT_FALSE(replaceFile(dir.file("missing").c_str(), path.c_str()));
    EXPECT_EQ(readWholeFile(path), "new");
    // The roles are swapped: fresh went away with the first replacement, so here the target is the
    // missing one.
    EXPECT_TRUE(replaceFile(path.c_str(), fresh.c_str())) << "a missing target is created";
    EXPECT_EQ(readWholeFile(fresh), "new");
    EXPECT_FALSE(replaceFile(nullptr, path.c_str()));
}

TEST_F(PathsTest, ExistsForFilesAndDirectoriesOnly) {
    writeWholeFile(path, "");
    EXPECT_TRUE(pathExists(path.c_str()));
    EXPECT_TRUE(pathExists(dir.path().string().c_str()));
    EXPECT_FALSE(pathExists(dir.file("missing").c_str()));
    // A missing parent folder gives the same plain false as a missing file.
    EXPECT_FALSE(pathExists(dir.file("missing/deeper").c_str()));
    EXPECT_FALSE(pathExists(nullptr));
}

TEST_F(PathsTest, SameFileComparesTheFilesNotTheirSpelling) {
    writeWholeFile(path, "a");
    writeWholeFile(dir.file("other.bin"), "a");
    // The folder has to exist, because POSIX looks up "sub" before it follows the ".." behind it.
    std::filesystem::create_directory(dir.path() / "sub");
    const std::string roundabout = (dir.path() / "sub" / ".." / "data.bin").string();

    EXPECT_TRUE(sameFile(path.c_str(), path.c_str()));
    EXPECT_TRUE(sameFile(path.c_str(), roundabout.c_str()));
    EXPECT_FALSE(sameFile(path.c_str(), dir.file("other.bin").c_str())) << "equal content";
    EXPECT_FALSE(sameFile(path.c_str(), dir.file("missing").c_str()));
    // Equal spelling is not enough: without a file there is nothing to be the same.
    EXPECT_FALSE(sameFile(dir.file("missing").c_str(), dir.file("missing").c_str()));
    EXPECT_FALSE(sameFile(nullptr, path.c_str()));
}

// The folder is what gets flushed: after the file is gone its folder still
// syncs, and a folder that does not exist cannot.
TEST_F(PathsTest, SyncFolderOfFlushesTheFolderThatHoldsTheFile) {
    writeWholeFile(path, "x");
    EXPECT_TRUE(syncFolderOf(path.c_str())) << "after a creation";
    ASSERT_TRUE(deleteFile(path.c_str()));
    EXPECT_TRUE(syncFolderOf(path.c_str())) << "after a deletion";
    // Here the folder itself is missing, unlike above, where just the file was gone.
    EXPECT_FALSE(syncFolderOf(dir.file("missing/data.bin").c_str()));
    EXPECT_FALSE(syncFolderOf(nullptr));
}

TEST_F(PathsTest, CreateDirectoryMakesOneNewLevel) {
    const std::string folder = dir.file("new");
    EXPECT_TRUE(createDirectory(folder.c_str()));
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    // An existing folder is reported as a failure, so false alone does not tell a caller that the
    // folder is absent.
    EXPECT_FALSE(createDirectory(folder.c_str())) << "it exists already";
    EXPECT_FALSE(createDirectory(dir.file("missing/deeper").c_str())) << "no parent";
    EXPECT_FALSE(createDirectory(nullptr));
}

// Changes the current directory for one test and restores it.
class CurrentDirectoryTest : public FileTest {
protected:
#ifdef _WIN32
    // fullPath answers with the platform's own separator, also where the input used a slash, so
    // the expected texts are built with this one.
    static constexpr char separator = '\\';
#else
    static constexpr char separator = '/';
#endif

    void SetUp() override {
        std::filesystem::current_path(dir.path());
    }
    void TearDown() override {
        // Leaves dir before the fixture is destroyed, since Windows does not remove a folder that
        // is a process's current directory.
        std::filesystem::current_path(previous);
    }

    // Initialised while the fixture is constructed, which is before SetUp changes the directory,
    // so it holds the one to return to.
    const std::filesystem::path previous = std::filesystem::current_path();
};

TEST_F(CurrentDirectoryTest, GivesTheDirectoryWhenItFitsWithItsTerminator) {
    const std::string expected = std::filesystem::current_path().string();
    // Exactly the text and its terminator. The filler is not zero, so the terminator has to be
    // written by the call itself.
    std::vector<char> buffer(expected.size() + 1, '\x7F');
    ASSERT_TRUE(currentDirectory(buffer.data(), static_cast<std::uint32_t>(buffer.size())));
    EXPECT_EQ(std::string(buffer.data()), expected);
    EXPECT_EQ(std::filesystem::path(buffer.data()), dir.path());

    // One byte less than needed: the text alone would fit, but the call has to refuse instead of
    // cutting it off or leaving it unterminated.
    EXPECT_FALSE(currentDirectory(buffer.data(), static_cast<std::uint32_t>(expected.size())))
        << "no room for the terminator";
    EXPECT_FALSE(currentDirectory(buffer.data(), 0));
    EXPECT_FALSE(currentDirectory(nullptr, 260));
}

TEST_F(CurrentDirectoryTest, SyncFolderOfABareNameFlushesTheCurrentDirectory) {
    writeWholeFile(path, "x");
    // A bare name has no folder part, so the current directory stands in for it; SetUp made that
    // dir, where the file was written.
    EXPECT_TRUE(syncFolderOf("data.bin"));
}

TEST_F(CurrentDirectoryTest, FullPathResolvesAgainstTheCurrentDirectoryAsText) {
    char current[1024];
    ASSERT_TRUE(currentDirectory(current, sizeof current));
    const std::string base = std::string(current) + separator;
    struct Case {
        const char* path;
        std::string expected;
    };
    // The results come from the text alone: "." and ".." are folded away, slashes become the
    // platform's separator, and the one at the end of "a/" is kept.
    const Case cases[] = {
        {"data.bin", base + "data.bin"},
        {"./sub/../data.bin", base + "data.bin"},  // sub need not exist
        {"a/b/c", base + "a" + separator + "b" + separator + "c"},
        {"a/", base + "a" + separator},
    };
    for (const Case& c : cases) {
        std::vector<char> buffer(c.expected.size() + 1, '\x7F');
        ASSERT_TRUE(fullPath(c.path, buffer.data(), static_cast<std::uint32_t>(buffer.size())))
            << c.path;
        EXPECT_EQ(std::string(buffer.data()), c.expected) << c.path;
        // Tried after the contents were compared, so it does not matter what a refused call leaves
        // in the buffer.
        EXPECT_FALSE(fullPath(c.path, buffer.data(), static_cast<std::uint32_t>(buffer.size() - 1)))
            << c.path << ": no room for the terminator";
    }
    char buffer[1024];
    ASSERT_TRUE(fullPath(base.c_str(), buffer, sizeof buffer)) << "an absolute path stays";
    EXPECT_EQ(std::string(buffer), base);
    EXPECT_FALSE(fullPath(nullptr, buffer, sizeof buffer));
}

}  // namespace
}  // namespace tl2::platform::test
