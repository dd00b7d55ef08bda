// A patch folder made by `tl2arc make-patch` from two installations and
// accepted by `tl2arc check-control`, applied by patcher.exe to a copy of the
// older installation: the installation ends as the newer one. Damaged on its
// way to the player, it is refused before anything changes.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "folder_contents.h"
#include "game_archive.h"
#include "game_registry.h"
#include "installed_game.h"
#include "resource_ids.h"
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

    // The patch folder as make-patch makes it and check-control accepts it.
    void makePatchFolder() const {
        const test::ToolRun made =
            test::runTl2arc({"make-patch", oldFolder().string(), newFolder().string(),
                             patch_.string(), "--version", "2.0.2", "--language", "deu", "--title",
                             "Update 2.0.2", "--registry", "Version=2.0.2"});
        ASSERT_EQ(made.exitCode, 0) << made.err;
        const test::ToolRun checked = test::runTl2arc({"check-control", patch_.string()});
        ASSERT_EQ(checked.exitCode, 0) << checked.out << checked.err;
    }
};

TEST_F(MadePatch, TurnsACopyOfTheOldInstallationIntoTheNewOne) {
    makePatchFolder();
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

void flipByte(const fs::path& file, std::size_t at) {
    std::string bytes = fileBytes(file);
    bytes.at(at) ^= 0x01;
    writeFileBytes(file, bytes);
}

std::string withoutChecksumLines(const std::string& control) {
    std::string kept;
    std::size_t start = 0;
    while (start < control.size()) {
        const std::size_t end = control.find('\n', start) + 1;
        const std::string line = control.substr(start, end - start);
        if (line.rfind("//@tl2-checksum ", 0) != 0) kept += line;
        start = end;
    }
    return kept;
}

struct DamagedPatchCase {
    const char* what;
    void (*damage)(const fs::path& patch);
    std::string shownFile;  // in the patch folder
    const char* picture;    // of the dialog
};

void PrintTo(const DamagedPatchCase& c, std::ostream* out) {
    *out << c.what;
}

class DamagedMadePatch : public MadePatch, public testing::WithParamInterface<DamagedPatchCase> {};

std::string damagedPatchPicture(const std::string& name) {
    fs::create_directories(TL2_PICTURES_DIR);
    return unixPath(TL2_PICTURES_DIR) + "/" + name;
}

TEST_P(DamagedMadePatch, IsRefusedBeforeAnyChangeWithTheFileNamed) {
    const DamagedPatchCase& c = GetParam();
    makePatchFolder();
    c.damage(patch_);
    SessionScript script;
    script.pictures[damagedPatchCaption] = damagedPatchPicture(c.picture);
    const SessionRecord record = runChangingNothing(script);

    EXPECT_EQ(record.exitCode, 1u);
    EXPECT_EQ(record.captions(), (std::vector<std::string>{"Update 2.0.2", damagedPatchCaption}));
    const Scene* damaged = record.sceneOf(damagedPatchCaption);
    ASSERT_NE(damaged, nullptr);
    EXPECT_EQ(damaged->newest.control(CONTROL_DAMAGED_FILE_PATH).text, patchPath(c.shownFile));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedMadePatch,
    testing::Values(DamagedPatchCase{"intro.bik cut short",
                                     [](const fs::path& patch) {
                                         fs::resize_file(patch / "files/video/intro.bik", 300000);
                                     },
                                     "files\\video\\intro.bik", "damaged-patch-cut-short.png"},
                    // Inside the first entry's data, behind the 64-byte header: the
                    // archive still opens and merges.
                    DamagedPatchCase{"a byte flipped inside a patch archive entry",
                                     [](const fs::path& patch) {
                                         flipByte(patch / "files/data/world.dat", 64 + 1000);
                                     },
                                     "files\\data\\world.dat", "damaged-patch-archive.png"},
                    DamagedPatchCase{"a malformed checksum line",
                                     [](const fs::path& patch) {
                                         std::string control = fileBytes(patch / "patch.dat");
                                         const std::size_t digits = control.find("xxh3-64:") + 8;
                                         control.replace(digits, 1, "x");
                                         writeFileBytes(patch / "patch.dat", control);
                                     },
                                     "patch.dat", "damaged-patch-malformed-line.png"}),
    [](const testing::TestParamInfo<DamagedPatchCase>& param) {
        return std::to_string(param.index);
    });

TEST_F(MadePatch, WithoutChecksumLinesIsAppliedAsBefore) {
    makePatchFolder();
    const std::string control = fileBytes(patch("patch.dat"));
    ASSERT_NE(control.find("//@tl2-checksum "), std::string::npos);
    writeFileBytes(patch("patch.dat"), withoutChecksumLines(control));
    // Damage the lines would have caught goes through unseen, as it always did.
    flipByte(patch("files/readme.txt"), 0);

    const SessionRecord record = run();
    EXPECT_EQ(record.exitCode, 0u);
    EXPECT_EQ(record.captions().back(), finishedCaption);
    EXPECT_EQ(fileBytes(game("video/intro.bik")), newInstallation.files.at("video/intro.bik"));
    EXPECT_EQ(readArchive(gamePath("data\\world.dat")).revision, newInstallation.revision);
}

}  // namespace
}  // namespace tl2::patcher::e2e
