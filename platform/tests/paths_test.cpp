// Deleting, looking up and the current directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "test_files.h"

namespace tl2::platform::test {
namespace {

using PathsTest = FileTest;

TEST_F(PathsTest, DeleteRemovesAFileOnlyOnce) {
    writeWholeFile(path, "x");
    EXPECT_TRUE(pathExists(path.c_str()));
    EXPECT_TRUE(deleteFile(path.c_str()));
    EXPECT_FALSE(pathExists(path.c_str()));
    EXPECT_FALSE(deleteFile(path.c_str()));
    EXPECT_FALSE(deleteFile(nullptr));
}

TEST_F(PathsTest, DeleteLeavesDirectoriesAlone) {
    EXPECT_FALSE(deleteFile(dir.path().string().c_str()));
    EXPECT_TRUE(pathExists(dir.path().string().c_str()));
}

TEST_F(PathsTest, ExistsForFilesAndDirectoriesOnly) {
    writeWholeFile(path, "");
    EXPECT_TRUE(pathExists(path.c_str()));
    EXPECT_TRUE(pathExists(dir.path().string().c_str()));
    EXPECT_FALSE(pathExists(dir.file("missing").c_str()));
    EXPECT_FALSE(pathExists(dir.file("missing/deeper").c_str()));
    EXPECT_FALSE(pathExists(nullptr));
}

// Changes the current directory for one test and restores it.
class CurrentDirectoryTest : public FileTest {
protected:
    void SetUp() override { std::filesystem::current_path(dir.path()); }
    void TearDown() override { std::filesystem::current_path(previous); }

    const std::filesystem::path previous = std::filesystem::current_path();
};

TEST_F(CurrentDirectoryTest, GivesTheDirectoryWhenItFitsWithItsTerminator) {
    const std::string expected = std::filesystem::current_path().string();
    std::vector<char> buffer(expected.size() + 1, '\x7F');
    ASSERT_TRUE(currentDirectory(buffer.data(), static_cast<std::uint32_t>(buffer.size())));
    EXPECT_EQ(std::string(buffer.data()), expected);
    EXPECT_EQ(std::filesystem::path(buffer.data()), dir.path());

    EXPECT_FALSE(currentDirectory(buffer.data(), static_cast<std::uint32_t>(expected.size())))
        << "no room for the terminator";
    EXPECT_FALSE(currentDirectory(buffer.data(), 0));
    EXPECT_FALSE(currentDirectory(nullptr, 260));
}

}  // namespace
}  // namespace tl2::platform::test
