// A game installed in a temporary folder and a patch folder beside it, with
// the game's registry values, for runs of the patcher that get as far as the
// installation check and the apply step.
#pragma once

#include <gtest/gtest.h>
#include <tl2/test_support.h>

#include <filesystem>
#include <string>
#include <vector>

#include "folder_contents.h"
#include "patcher_session.h"

namespace tl2::patcher::e2e {

inline const std::string statusCaption = "Tolmaren 2 Gold Edition";
inline const std::string errorCaption = "Fehler";
inline const std::string progressCaption = "Datei wird kopiert...";
inline const std::string confirmCancelCaption = "Installation abbrechen";
inline const std::string finishedCaption = "Fertig!";
inline const std::string damagedPatchCaption = "Beschädigter Patch";

// The texts of dialog 117, shown when a file cannot be copied or merged.
inline const std::vector<std::string> copyFailedTexts = {
    "Beim Kopieren der neuen Dateien ist ein Fehler aufgetreten. Die Installation des Patches "
    "konnte nicht abgeschlossen werden. ",
    "Es wird empfohlen, \"Tolmaren 2 Gold Edition\" zu deinstallieren, neu zu installieren und "
    "danach den Patch erneut zu installieren."};
// The text of dialog 114, shown for a control file that is refused.
inline const std::vector<std::string> corruptControlFileTexts = {
    "Die Steuerungsdatei des Pachtes ist fehlerhaft! Bitte laden Sie den Patch erneut aus dem "
    "Internet herunter!"};

// The status window is the one with the step labels.
const WindowSnapshot* statusWindowIn(const Scene& scene);

// Wine shows the Unix root as drive Z:.
std::string unixPath(const std::string& windowsPath);

// The full path of a folder or file as the patcher sees it: in the ANSI code
// page. Empty when it does not fit a path field.
std::string windowsPath(const std::filesystem::path& path);

// A path in the ANSI code page, as the patcher has it, for the test's own
// file calls.
std::filesystem::path pathFromAnsi(const std::string& ansi);

// The patcher's windows need the virtual display that scripts/test starts.
void expectDisplayForPatcher();

// root/game: the installation folder, named by path.install, with lang "deu"
// and Version "2.0.1"; root/patch: the patch folder where the patcher runs;
// root/outside.txt: a file beside both that no run may touch.
class InstalledGame : public testing::Test {
public:
    // Public, so that tables of cases can arrange a run through them.
    // relative is in the ANSI code page.
    std::filesystem::path game(const std::string& relative) const {
        return game_ / pathFromAnsi(relative);
    }
    std::filesystem::path patch(const std::string& relative) const {
        return patch_ / pathFromAnsi(relative);
    }
    // The absolute path that the patcher builds for a file of a folder.
    std::string gamePath(const std::string& relative) const;
    std::string patchPath(const std::string& relative) const;
    // The absolute path of root/outside.txt, which every run must leave alone.
    std::string outsidePath() const { return windowsPath(root_ / "outside.txt"); }

    void writeControlFile(const std::string& text) const;

protected:
    void SetUp() override;
    void TearDown() override;

    // Everything on disk that a run can reach.
    FolderContents everything() const { return folderContents(root_); }

    // Runs the patcher in the patch folder and checks that the session itself
    // worked.
    SessionRecord run(SessionScript script = {}) const;
    // Runs the patcher and expects every file under the root folder and every
    // registry value of the game as they were before.
    SessionRecord runChangingNothing(SessionScript script = {}) const;

    tl2::test::TempDir directory_;  // a folder of its own for each test, so that runs never meet
    std::filesystem::path root_;
    std::filesystem::path game_;
    std::filesystem::path patch_;
};

}  // namespace tl2::patcher::e2e
