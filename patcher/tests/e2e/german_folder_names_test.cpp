// An installation and a patch folder whose names hold umlauts and "ß", on a
// German player's machine (ANSI code page 1252): the patcher takes the
// installation folder from the registry, copies and merges into it, and the
// files land in the folders of those names, UTF-8 names on the Unix side. The
// control file's own paths stay ASCII: a byte above 0x7F ends a token there.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "game_archive.h"
#include "game_registry.h"
#include "installed_game.h"
#include "unix_command.h"
#include "varied_bytes.h"

namespace tl2::patcher::e2e {
namespace {

namespace fs = std::filesystem;

// The names in code page 1252, as the patcher has them: "Tolmären für Größe"
// and "Patch für Größenänderung".
const std::string gameFolder = "Tolm\344ren f\374r Gr\366\337e";
const std::string patchFolder = "Patch f\374r Gr\366\337en\344nderung";

// Every file under root, as find names it there: a path relative to root
// per element, in the bytes of the Unix file names.
std::set<std::string> unixFileNames(const fs::path& root) {
    const std::string unixRoot = unixPathOf(windowsPath(root));
    const std::string listing = unixRoot + ".listing";
    const fs::path listingFile = root.parent_path() / (root.filename().string() + ".listing");
    fs::remove(listingFile);
    // Wine hands back no process to wait for: the listing appears when done.
    if (unixRoot.empty() ||
        !startUnixCommand("cd '" + unixRoot + "' && find . -type f > '" + listing +
                          ".partial' && mv '" + listing + ".partial' '" + listing + "'")) {
        return {};
    }
    for (int look = 0; look < 200 && !fs::exists(listingFile); ++look) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::istringstream lines(fs::exists(listingFile) ? fileBytes(listingFile) : "");
    fs::remove(listingFile);
    std::set<std::string> names;
    for (std::string line; std::getline(lines, line);) names.insert(line);
    return names;
}

class GermanFolderNames : public InstalledGame {
protected:
    void SetUp() override {
        InstalledGame::SetUp();
        game_ = root_ / pathFromAnsi(gameFolder);
        patch_ = root_ / pathFromAnsi(patchFolder);
        fs::create_directories(game_);
        fs::create_directories(patch_);
        setGameValue(installationKey, "path.install", windowsPath(game_));
        writeControlFile(
            "LANGUAGE: deu\nVERSION: 2.0.2\nFILECOUNT: 2\nREGISTRYCOUNT: 1\n"
            "FILE: 0\nSOURCE: files\\streets.txt\nDEST: maps\\streets.txt\nPATCH: 0\n"
            "FILE: 1\nSOURCE: files\\world.dat\nDEST: data\\world.dat\nPATCH: 1\n"
            "REGISTRY: 0\nNAME: Version\nVALUE: 2.0.2\nPATH: 0\n");
        writeFileBytes(patch("files/streets.txt"), "the map of the streets");
        writeArchive(gamePath("data\\world.dat"), 3, installed_);
        writeArchive(patchPath("files\\world.dat"), 4, patchEntries_);
    }

    const std::vector<ArchiveEntry> installed_ = {
        {"forest", 1, 0x0407, varied(100000, 7), 100},
        {"lake", 2, 0x0407, "a still lake", 101},
    };
    const std::vector<ArchiveEntry> patchEntries_ = {
        {"forest", 1, 0x0407, varied(120000, 8), 200},
    };
};

TEST_F(GermanFolderNames, CopiesAndMergesIntoTheFolderNamedInTheRegistry) {
    ASSERT_EQ(GetACP(), 1252u) << "scripts/wine-run gives Wine the German locale";
    EXPECT_EQ(PRIMARYLANGID(GetUserDefaultLangID()), LANG_GERMAN);

    const SessionRecord record = run();

    EXPECT_EQ(record.exitCode, 0u);
    ASSERT_FALSE(record.scenes.empty());
    EXPECT_EQ(record.captions().back(), finishedCaption)
        << testing::PrintToString(record.captions());
    EXPECT_EQ(fileBytes(game("maps/streets.txt")), "the map of the streets");
    const ArchiveOnDisk world = readArchive(gamePath("data\\world.dat"));
    EXPECT_EQ(world.revision, 4u);
    EXPECT_EQ(world.entries, sortedByKey({patchEntries_[0], installed_[1]}));
    EXPECT_EQ(gameValues().at("Version"), "2.0.2");

    // UTF-8, as the Unix side names them (the plain literals of this file are
    // UTF-8).
    const std::string game = "./Tolmären für Größe/";
    const std::string patch = "./Patch für Größenänderung/";
    EXPECT_EQ(unixFileNames(root_), (std::set<std::string>{
                                        "./outside.txt",
                                        game + "maps/streets.txt",
                                        game + "data/world.dat",
                                        patch + "patch.dat",
                                        patch + "files/streets.txt",
                                        patch + "files/world.dat",
                                    }));
}

}  // namespace
}  // namespace tl2::patcher::e2e
