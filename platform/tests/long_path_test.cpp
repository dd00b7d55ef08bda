// Paths longer than Windows takes in their ordinary form (MAX_PATH, 260
// characters with the terminator): a journal beside an archive whose path
// is near that limit has one. Every call of the layer reaches such a file,
// spelled with either separator and with "." and ".." parts.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "test_files.h"

namespace tl2::platform::test {
namespace {

#ifdef _WIN32
constexpr char separator = '\\';
#else
constexpr char separator = '/';
#endif

class LongPathTest : public FileTest {
protected:
    // Creates folders under dir, each with the layer's own call, until a
    // file named name in the last one has a path of exactly length
    // characters; returns the last folder.
    std::string createFoldersFor(std::size_t length, const std::string& name) {
        std::string folder = dir.path().string();
        const std::size_t folderLength = length - 1 - name.size();
        while (folder.size() < folderLength) {
            const std::size_t room = folderLength - folder.size();
            // Full parts while they leave room for a last one of its own.
            folder += separator + std::string(room > 60 ? 40 : room - 1, 'f');
            EXPECT_TRUE(createDirectory(folder.c_str())) << folder.size() << " characters";
        }
        return folder;
    }
};

TEST_F(LongPathTest, EveryCallReachesAFileOf300Characters) {
    const std::string folder = createFoldersFor(300, "data.bin");
    const std::string file = folder + separator + "data.bin";
    ASSERT_EQ(file.size(), 300u);
    ASSERT_TRUE(createDirectory((folder + separator + "sub").c_str()));
    const std::string roundabout = folder + "/sub/../." + "/data.bin";

    {
        auto created = openFile(file, Access::readWrite, Share::none, Disposition::createAlways);
        ASSERT_NE(created, nullptr);
        std::uint32_t put = 0;
        ASSERT_TRUE(created->writeAt(0, "long path", 9, &put));
        EXPECT_TRUE(created->sync());
    }
    EXPECT_TRUE(syncFolderOf(file.c_str()));
    EXPECT_TRUE(pathExists(file.c_str()));
    EXPECT_TRUE(sameFile(file.c_str(), roundabout.c_str()));

    auto first = openShared(roundabout);
    auto second = openShared(file);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    char bytes[16] = {};
    std::uint32_t got = 0;
    ASSERT_TRUE(first->readAt(0, bytes, sizeof bytes, &got));
    EXPECT_EQ(std::string(bytes, got), "long path");
    EXPECT_TRUE(first->lockRange(0, 4));
    EXPECT_FALSE(second->lockRange(2, 4)) << "both handles are of one file";
    first.reset();
    second.reset();

    EXPECT_TRUE(deleteFile(roundabout.c_str()));
    EXPECT_FALSE(pathExists(file.c_str()));
    EXPECT_TRUE(syncFolderOf(file.c_str())) << "after the deletion";
}

// An archive at the longest path that the patcher's path fields hold, and
// its journal 12 characters beyond it.
TEST_F(LongPathTest, AnArchiveOf259CharactersAndItsJournalCanBeCreatedAndDeleted) {
    const std::string archive = createFoldersFor(259, "world.dat") + separator + "world.dat";
    ASSERT_EQ(archive.size(), 259u);
    for (const std::string& file : {archive, archive + ".tl2-journal"}) {
        ASSERT_NE(openFile(file, Access::readWrite, Share::none, Disposition::createAlways),
                  nullptr)
            << file.size() << " characters";
        EXPECT_TRUE(syncFolderOf(file.c_str())) << file.size() << " characters";
        EXPECT_TRUE(deleteFile(file.c_str())) << file.size() << " characters";
    }
}

}  // namespace
}  // namespace tl2::platform::test
