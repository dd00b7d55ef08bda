// A patch folder made by `tl2arc make-patch` from two installations and
// accepted by `tl2arc check-control`, applied by patcher.exe to a copy of the
// older installation: the installation ends as the newer one.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "folder_contents.h"
#include "game_archive.h"
#include "game_registry.h"
#include "installed_game.h"
#include "tool_fixture.h"
#include "varied_bytes.h"

namespace tl2::patcher::e2e {
namespace {

namespace fs = std::filesystem;

// An installation: its game archive data/world.dat and its plain files by
// relative path.
struct Installation {
    std::uint32_t revision = 0;
    std::vector<ArchiveEntry> world;
    std::map<std::string, std::string> files;
};

const ArchiveEntry onlyInOld = {"ruins", 4, 0x0409, "the ruins of 2.0.1", 102};

// Entries behind the replaced terrain make the compaction move data.
std::vector<ArchiveEntry> withMaps(std::vector<ArchiveEntry> entries) {
    for (std::uint32_t map = 0; map < 40; ++map) {
        entries.push_back({"map" + std::to_string(map), 6, 0x0407, varied(20000, 300 + map), 50});
    }
    return entries;
}

const Installation oldInstallation = {
    3,
    withMaps({
        {"terrain", 1, 0x0407, varied(100000, 1), 100},
        {"sky", 2, 0x0407, varied(3000, 2), 101},
        onlyInOld,
    }),
    {
        {"readme.txt", "Tolmaren 2 Gold Edition\r\nVersion 2.0.1\r\n"},
        {"video/intro.bik", varied(300000, 3)},
        {"manual.txt", "unchanged from version to version"},
        {"old.log", "a file that 2.0.2 no longer has"},
    },
};

const Installation newInstallation = {
    4,
    withMaps({
        {"terrain", 1, 0x0407, varied(150000, 4), 200},
        {"sky", 2, 0x0407, varied(3000, 2), 101},
        {"bridge", 1, 0x0407, varied(70000, 5), 201},
    }),
    {
        {"readme.txt", "Tolmaren 2 Gold Edition\r\nVersion 2.0.2: a bridge over the river\r\n"},
        {"video/intro.bik", varied(400000, 6)},
        {"manual.txt", "unchanged from version to version"},
        {"maps/extra/north.map", varied(90000, 7)},
    },
};

void writeInstallation(const fs::path& folder, const Installation& installation) {
    for (const auto& [relative, bytes] : installation.files) {
        writeFileBytes(folder / relative, bytes);
    }
    writeArchive(windowsPath(folder / "data/world.dat"), installation.revision, installation.world);
}

class MadePatch : public InstalledGame {
protected:
    void SetUp() override {
        InstalledGame::SetUp();
        writeInstallation(oldFolder(), oldInstallation);
        writeInstallation(newFolder(), newInstallation);
        // An archive that both installations hold byte for byte: make-patch
        // leaves it out.
        writeArchive(windowsPath(oldFolder() / "data/static.dat"), 1,
                     {{"font", 7, 0, varied(5000, 8), 10}});
        fs::copy_file(oldFolder() / "data/static.dat", newFolder() / "data/static.dat");
        // The game folder is made anew as the copy.
        fs::remove(game_);
        fs::copy(oldFolder(), game_, fs::copy_options::recursive);
    }

    fs::path oldFolder() const { return root_ / "old"; }
    fs::path newFolder() const { return root_ / "new"; }
};

TEST_F(MadePatch, TurnsACopyOfTheOldInstallationIntoTheNewOne) {
    const test::ToolRun made = test::runTl2arc(
        {"make-patch", oldFolder().string(), newFolder().string(), patch_.string(), "--version",
         "2.0.2", "--language", "deu", "--title", "Update 2.0.2", "--registry", "Version=2.0.2"});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const test::ToolRun checked = test::runTl2arc({"check-control", patch_.string()});
    ASSERT_EQ(checked.exitCode, 0) << checked.out << checked.err;

    const SessionRecord record = run();
    EXPECT_EQ(record.exitCode, 0u);
    ASSERT_FALSE(record.scenes.empty());
    EXPECT_EQ(record.captions().back(), finishedCaption)
        << testing::PrintToString(record.captions());

    // Plain files and the unchanged archive byte for byte; a file that NEW
    // lacks stays, since no patch can delete it.
    FolderContents expected = folderContents(newFolder());
    expected["old.log"] = oldInstallation.files.at("old.log");
    FolderContents installed = folderContents(game_);
    expected.erase("data/world.dat");
    installed.erase("data/world.dat");
    EXPECT_EQ(changedPaths(expected, installed), "");

    // The merged archive holds NEW's entries, bytes and timestamps and NEW's
    // revision, besides the entry that a merge cannot remove.
    const ArchiveOnDisk world = readArchive(gamePath("data\\world.dat"));
    EXPECT_EQ(world.revision, newInstallation.revision);
    EXPECT_TRUE(world.packed);
    std::vector<ArchiveEntry> entries = newInstallation.world;
    entries.push_back(onlyInOld);
    EXPECT_EQ(world.entries, sortedByKey(entries));

    EXPECT_EQ(gameValues().at("Version"), "2.0.2");
}

}  // namespace
}  // namespace tl2::patcher::e2e
