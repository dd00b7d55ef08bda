// The apply step (a plain file copied, a patch archive merged, a registry
// value written) with every call of each platform kind, and every operator
// new, failing in turn, lasting and transient: true with everything applied,
// or false with dialog 117 alone, the registry untouched, the copied file
// old, new or absent but never partial, and the installed archive exactly the
// old or the merged one (after the recovery of its journal, where one is
// pending); or, where memory ran out for the registry's key or value, dialog
// 118 or none (as for a key that does not open) with every file applied.
#include <gtest/gtest.h>
#include <tl2/fault_sweep.h>
#include <tl2/journal.h>
#include <tl2/platform/file.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "control_file.h"
#include "installation_check.h"
#include "installation_fixture.h"
#include "journal_left.h"
#include "patch_application.h"
#include "patch_run.h"

namespace tl2::patcher {
namespace {

using EntryFields = std::tuple<std::string, std::uint32_t, std::string>;  // name, type, content

std::vector<EntryFields> fieldsOf(const std::vector<test::ArchiveEntry>& entries) {
    std::vector<EntryFields> fields;
    for (const test::ArchiveEntry& entry : entries) {
        fields.emplace_back(entry.name, entry.type, entry.content);
    }
    return fields;
}

class ApplyFaultSweep : public test::InstallationFixture {
protected:
    // The patch as the run finds it after the installation check.
    void preparePatch() {
        writeFile(patchFile("readme.txt"), newReadme);
        writeFile(installed("readme.txt"), "old readme");
        writeFile(patchFile("notes.txt"), "notes");  // into a folder the patch brings
        std::filesystem::remove_all(installed("maps"));
        makeArchive(installed("world.dat"), 1, {{"map", 1, "old map"}, {"sky", 2, "blue"}});
        makeArchive(patchFile("world.pat"), 2, {{"map", 1, "new map"}, {"tree", 3, "oak"}});
        std::filesystem::remove(installed("world.dat") + journalSuffix);
        registerInstallation();
        control_.files.clear();
        addFile("readme.txt", "readme.txt");
        addFile("notes.txt", "maps/notes.txt");
        addFile("world.pat", "world.dat", true);
        control_.registryEntries = {{"Version", "2.0.2", false}};
        ASSERT_TRUE(checkInstallation(ui_, registry_, archives_.get(), control_, installation_));
        ui_.dialogs.clear();
        oldArchive = readFile(installed("world.dat"));
        // What the fake records during the run must not take memory the
        // run's planned failures are meant for.
        ui_.dialogs.reserve(4);
        ui_.events.reserve(1 << 14);
    }

    std::string version() { return registry_.key(installationKeyPath).values["Version"]; }

    void expectArchiveOldOrMerged(bool applied, const tl2::test::FaultRun& fault) {
        const std::string archive = installed("world.dat");
        tl2::test::expectJournalLeftOnlyForRecovery(archive, applied, fault);
        if (!applied && readFile(archive) == oldArchive) return;
        const std::vector<EntryFields> merged = {
            {"map", 1, "new map"}, {"sky", 2, "blue"}, {"tree", 3, "oak"}};
        EXPECT_EQ(fieldsOf(archiveEntries(archive)), merged);
        EXPECT_EQ(archiveRevision(archive), 2u);
    }

    const std::string newReadme = std::string(100000, 'r');
    std::string oldArchive;
    tl2::test::DebugLineCapture quiet;  // the library's fault lines
};

TEST_F(ApplyFaultSweep, AppliesEverythingOrShowsDialog117) {
    bool applied = false;
    tl2::test::sweepFaults(
        {"patcher apply",
         [&] {
             preparePatch();
             applied = false;
         },
         [&] { applied = applyPatch(ui_, registry_, archives_.get(), control_, installation_); },
         [&](const tl2::test::FaultRun& fault) {
             EXPECT_TRUE(applied || fault.reached);
             const std::string readme = installed("readme.txt");
             if (applied) {
                 EXPECT_TRUE(ui_.dialogs.empty());
                 EXPECT_EQ(readFile(readme), newReadme);
                 EXPECT_EQ(readFile(installed("maps/notes.txt")), "notes");
                 EXPECT_EQ(version(), std::string("2.0.2\0", 6));
             } else if (fault.kind == tl2::test::FaultKind::allocation &&
                        ui_.dialogs != std::vector<test::ShownDialog>{{Dialog::copyFailed, {}}}) {
                 // Every file applied, then the registry key could not be
                 // opened (which ends the step silently) or its value not
                 // written.
                 const std::vector<test::ShownDialog> registryDialog = {
                     {Dialog::registryWriteFailed, {}}};
                 EXPECT_TRUE(ui_.dialogs.empty() || ui_.dialogs == registryDialog);
                 EXPECT_EQ(version(), std::string("2.0.1\0", 6)) << "the registry changed";
                 EXPECT_EQ(readFile(readme), newReadme);
                 expectArchiveOldOrMerged(true, fault);
                 return;
             } else {
                 EXPECT_EQ(ui_.dialogs, (std::vector<test::ShownDialog>{{Dialog::copyFailed, {}}}));
                 EXPECT_EQ(version(), std::string("2.0.1\0", 6)) << "the registry changed";
                 if (std::filesystem::exists(readme)) {
                     const std::string copied = readFile(readme);
                     EXPECT_TRUE(copied == newReadme || copied == "old readme")
                         << copied.size() << " bytes";
                 }
             }
             expectArchiveOldOrMerged(applied, fault);
         }},
        {{tl2::test::everyFaultKind()}});
}

// The whole run, from patch.dat to the final dialog: no failure, whatever
// the step it strikes, lets an exception out of the run; it ends with exit
// code 0 and everything applied, or with exit code 1 and no more than the
// one dialog of the step that failed (none where memory ran out even for
// that dialog's text, or for the key a registry value goes to).
TEST_F(ApplyFaultSweep, TheRunEndsAppliedOrWithOneStepsDialogAndExitCode1) {
    int exitCode = -1;
    const PatchControl checkedControl = control_;  // what preparePatch starts from
    const std::vector<Dialog> failureDialogs = {Dialog::missingFile, Dialog::corruptControlFile,
                                                Dialog::installationIncorrect, Dialog::copyFailed,
                                                Dialog::registryWriteFailed};
    tl2::test::sweepFaults(
        {"patcher run",
         [&] {
             control_ = checkedControl;
             preparePatch();
             writeFile(patchFile(controlFileName),
                       "LANGUAGE: deu\nVERSION: 2.0.2\nFILECOUNT: 3\nREGISTRYCOUNT: 1\n"
                       "FILE: 0\nSOURCE: readme.txt\nDEST: readme.txt\nPATCH: 0\n"
                       "FILE: 1\nSOURCE: notes.txt\nDEST: maps/notes.txt\nPATCH: 0\n"
                       "FILE: 2\nSOURCE: world.pat\nDEST: world.dat\nPATCH: 1\n"
                       "REGISTRY: 0\nNAME: Version\nVALUE: 2.0.2\n");
             control_ = PatchControl{};
             installation_ = Installation{};
             exitCode = -1;
         },
         [&] {
             const PatchStep steps[] = {
                 [&] { return loadControlFile(ui_, control_); },
                 [&] {
                     return checkInstallation(ui_, registry_, archives_.get(), control_,
                                              installation_);
                 },
                 [&] {
                     return applyPatch(ui_, registry_, archives_.get(), control_, installation_);
                 },
             };
             exitCode = runPatchSteps(ui_, steps);
         },
         [&](const tl2::test::FaultRun& fault) {
             EXPECT_TRUE(exitCode == exitCodeApplied || fault.reached);
             if (exitCode == exitCodeApplied) {
                 EXPECT_EQ(ui_.dialogs, (std::vector<test::ShownDialog>{{Dialog::finished, {}}}));
                 EXPECT_EQ(readFile(installed("readme.txt")), newReadme);
                 EXPECT_EQ(readFile(installed("maps/notes.txt")), "notes");
                 EXPECT_EQ(version(), std::string("2.0.2\0", 6));
                 expectArchiveOldOrMerged(true, fault);
                 return;
             }
             EXPECT_EQ(exitCode, exitCodeNotApplied);
             const bool outOfMemory = fault.kind == tl2::test::FaultKind::allocation;
             EXPECT_LE(ui_.dialogs.size(), 1u);
             EXPECT_TRUE(outOfMemory || ui_.dialogs.size() == 1) << "no dialog";
             for (const test::ShownDialog& shown : ui_.dialogs) {
                 EXPECT_TRUE(std::ranges::find(failureDialogs, shown.dialog) !=
                             failureDialogs.end())
                     << static_cast<int>(shown.dialog);
             }
             expectArchiveOldOrMerged(false, fault);
         }},
        {{tl2::test::everyFaultKind()}});
}

}  // namespace
}  // namespace tl2::patcher
