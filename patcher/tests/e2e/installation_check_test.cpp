// The installation check as a player meets it: each refusal shows its dialog
// with the filled texts, ends the run with exit code 1 and changes nothing on
// disk or in the registry.
#include <gtest/gtest.h>

#include <map>

#include "game_archive.h"
#include "game_registry.h"
#include "installed_game.h"
#include "refusal_case.h"
#include "resource_ids.h"

namespace tl2::patcher::e2e {
namespace {

namespace fs = std::filesystem;

// The version goes in twice, as the patch's own and as the registry value it would set. File 0 is
// an archive to merge and file 1 a plain copy, so cases can remove a file of either kind.
std::string controlFile(const std::string& version, const std::string& language) {
    return "LANGUAGE: " + language + "\nVERSION: " + version +
           "\nFILECOUNT: 2\nREGISTRYCOUNT: 1\n"
           "FILE: 0\nSOURCE: world.pat\nDEST: data\\world.dat\nPATCH: 1\n"
           "FILE: 1\nSOURCE: readme.txt\nDEST: readme.txt\nPATCH: 0\n"
           "REGISTRY: 0\nNAME: Version\nVALUE: " +
           version + "\n";
}

const std::vector<ArchiveEntry> worldEntries = {{"terrain", 1, 0x0407, "hills", 1}};

// A patch for version 2.0.2 in German, that every check passes: its archive
// has the installed archive's revision.
class CheckedInstallation : public InstalledGame {
protected:
    void SetUp() override {
        // The base comes first: it sets the folders that the paths below start from, and the
        // installed version 2.0.1 and language deu that this control file has to suit.
        InstalledGame::SetUp();
        writeControlFile(controlFile("2.0.2", "deu"));
        writeArchive(gamePath("data\\world.dat"), 0x1b, worldEntries);
        writeArchive(patchPath("world.pat"), 0x1b, worldEntries);
        // The contents differ, so that a copy made despite a refusal would change the installed
        // file.
        writeFileBytes(game("readme.txt"), "old");
        writeFileBytes(patch("readme.txt"), "new");
    }
};

using Refusal = RefusalCase<CheckedInstallation>;

class InstallationRefusal : public CheckedInstallation,
                            public testing::WithParamInterface<Refusal> {};

TEST_P(InstallationRefusal, ShowsItsDialogAndChangesNothing) {
    const Refusal& refusal = GetParam();
    // Arranged before runChangingNothing takes its first look, so that the case's own removals and
    // writes do not count as changes.
    refusal.arrange(*this);
    const SessionRecord record = runChangingNothing();

    EXPECT_EQ(record.exitCode, 1u);
    // The whole list is compared, so one more dialog after the refusal fails here too.
    EXPECT_EQ(record.captions(), (std::vector<std::string>{statusCaption, refusal.caption}));
    const Scene* shown = record.sceneOf(refusal.caption);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->newest.control(IDOK).text, "OK");
    for (const auto& [control, text] : refusal.filled(*this)) {
        EXPECT_EQ(shown->newest.control(control).text, text) << "control " << control;
    }
    // Looked up in the dialog's own scene: the status window must still be there and own the
    // dialog.
    const WindowSnapshot* status = statusWindowIn(*shown);
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(shown->newest.owner, status->handle);
    EXPECT_TRUE(status->control(CONTROL_STEP_CHECK).enabled);
    EXPECT_FALSE(status->control(CONTROL_STEP_APPLY).enabled) << "the apply step was reached";
}

const std::string installationIncorrect = "Installation nicht korrekt";
const std::string wrongVersion = "Falsche Version";
const std::string wrongLanguage = "Falsche Sprachversion";

// The test calls filled without asking whether it is set, so a case with no texts to compare
// passes this rather than nullptr.
std::map<int, std::string> noPlaceholders(const CheckedInstallation&) {
    return {};
}

// A file that the patch needs is removed; dialog 107 names its absolute path.
Refusal missingFile(const char* name, const std::string& folder, const std::string& relative) {
    // The path is worked out only when the case runs, because the table is built before its
    // fixture and temporary folder exist. The strings are captured by value, as the lambda
    // outlives this call. Any folder other than "game" means the patch folder.
    const auto path = [folder, relative](const CheckedInstallation& setup) {
        return folder == "game" ? setup.gamePath(relative) : setup.patchPath(relative);
    };
    return {name, [path](CheckedInstallation& setup) { fs::remove(path(setup)); }, errorCaption,
            [path](const CheckedInstallation& setup) {
                return std::map<int, std::string>{{CONTROL_MISSING_FILE_PATH, path(setup)}};
            }};
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, InstallationRefusal,
    testing::Values(
        Refusal{"NoInstallationKeys", [](CheckedInstallation&) { removeGameKey(installationKey); },
                installationIncorrect, noPlaceholders},
        Refusal{"NoPathsKey", [](CheckedInstallation&) { removeGameKey(pathsKey); },
                installationIncorrect, noPlaceholders},
        // Versions compare byte by byte: 2.0.9 is newer than 2.0.10.
        Refusal{"InstalledVersionNewer",
                [](CheckedInstallation& setup) {
                    // The first four bytes, "2.0.", are equal; then '9' (0x39) is above '1'
                    // (0x31), and that decides it.
                    setGameValue(installationKey, "Version", "2.0.9");
                    setup.writeControlFile(controlFile("2.0.10", "deu"));
                },
                wrongVersion,
                [](const CheckedInstallation&) {
                    return std::map<int, std::string>{{CONTROL_PATCH_VERSION, "2.0.10"},
                                                      {CONTROL_INSTALLED_VERSION, "2.0.9"}};
                }},
        Refusal{"LanguageMismatch",
                [](CheckedInstallation&) { setGameValue(installationKey, "lang", "eng"); },
                wrongLanguage,
                [](const CheckedInstallation&) {
                    return std::map<int, std::string>{{CONTROL_PATCH_LANGUAGE, "deu"},
                                                      {CONTROL_INSTALLED_LANGUAGE, "eng"}};
                }},
        missingFile("MissingInstalledArchive", "game", "data\\world.dat"),
        missingFile("MissingPatchArchive", "patch", "world.pat"),
        missingFile("MissingSource", "patch", "readme.txt"),
        Refusal{"LowerPatchRevision",
                [](CheckedInstallation& setup) {
                    // One below the installed archive's 0x1b. The entries stay the same, so the
                    // revision alone causes the refusal.
                    writeArchive(setup.patchPath("world.pat"), 0x1a, worldEntries);
                },
                wrongVersion,
                [](const CheckedInstallation&) {
                    // The fields of the version case, here filled with archive revisions in
                    // hexadecimal without a prefix: 0x1a, which is 26, shows as "1a".
                    return std::map<int, std::string>{{CONTROL_PATCH_VERSION, "1a"},
                                                      {CONTROL_INSTALLED_VERSION, "1b"}};
                }}),
    nameOf<CheckedInstallation>);

}  // namespace
}  // namespace tl2::patcher::e2e
