// A game installed so deep that its archive's path has 259 characters, the
// most a path field holds: the patcher merges into it although the journal
// beside it has a path of 271.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "game_archive.h"
#include "game_registry.h"
#include "installed_game.h"
#include "varied_bytes.h"

namespace tl2::patcher::e2e {
namespace {

namespace fs = std::filesystem;

const std::string archiveName = "data\\world.dat";

class DeepInstallation : public InstalledGame {
protected:
    // Moves the installation into folders below root/game, so that the
    // archive's path comes out at exactly 259 characters.
    void SetUp() override {
        InstalledGame::SetUp();
        const std::size_t folderLength = 259 - 1 - archiveName.size();
        std::string folder = windowsPath(game_);
        while (folder.size() < folderLength) {
            const std::size_t room = folderLength - folder.size();
            // Full parts while they leave room for a last one of its own.
            folder += "\\" + std::string(room > 60 ? 40 : room - 1, 'g');
        }
        game_ = folder;
        fs::create_directories(game_);
        setGameValue(installationKey, "path.install", folder);
        writeControlFile(
            "LANGUAGE: deu\nVERSION: 2.0.2\nFILECOUNT: 1\nREGISTRYCOUNT: 1\n"
            "FILE: 0\nSOURCE: patch\\world.dat\nDEST: data\\world.dat\nPATCH: 1\n"
            "REGISTRY: 0\nNAME: Version\nVALUE: 2.0.2\nPATH: 0\n");
    }

    // The patch replaces the first entry with a larger one, so that the
    // merge compacts the archive too.
    const std::vector<ArchiveEntry> installed_ = {
        {"terrain", 1, 0x0407, varied(100000, 2), 100},
        {"sky", 2, 0x0407, varied(300, 3), 101},
    };
    const std::vector<ArchiveEntry> patchEntries_ = {
        {"terrain", 1, 0x0407, varied(150000, 5), 200},
        {"river", 3, 0x0407, "a new river", 201},
    };
};

TEST_F(DeepInstallation, MergesIntoAnArchiveOf259CharactersAndLeavesNoJournal) {
    const std::string archive = gamePath(archiveName);
    ASSERT_EQ(archive.size(), 259u);
    writeArchive(archive, 3, installed_);
    writeArchive(patchPath("patch\\world.dat"), 4, patchEntries_);

    const SessionRecord record = run();

    EXPECT_EQ(record.exitCode, 0u);
    ASSERT_FALSE(record.scenes.empty());
    EXPECT_EQ(record.captions().back(), finishedCaption)
        << testing::PrintToString(record.captions());
    const ArchiveOnDisk world = readArchive(archive);
    EXPECT_EQ(world.revision, 4u);
    EXPECT_TRUE(world.packed);
    std::vector<ArchiveEntry> merged = patchEntries_;
    merged.push_back(installed_[1]);
    EXPECT_EQ(world.entries, sortedByKey(merged));
    EXPECT_FALSE(fs::exists(game("data/world.dat.tl2-journal")));
    EXPECT_EQ(gameValues().at("Version"), "2.0.2");
}

}  // namespace
}  // namespace tl2::patcher::e2e
