// The apply step (a plain file copied, a patch archive merged, a registry
// value written) with every call of each platform kind failing in turn,
// lasting and transient: true with everything applied, or false with dialog
// 117 alone, the registry untouched, the copied file old, new or absent but
// never partial, and the installed archive exactly the old or the merged one
// (after the recovery of its side file, where one is pending).
#include <gtest/gtest.h>
#include <tl2/fault_sweep.h>
#include <tl2/merge_recovery.h>
#include <tl2/platform/file.h>

#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "installation_check.h"
#include "installation_fixture.h"
#include "patch_application.h"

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
        makeArchive(installed("world.dat"), 1, {{"map", 1, "old map"}, {"sky", 2, "blue"}});
        makeArchive(patchFile("world.pat"), 2, {{"map", 1, "new map"}, {"tree", 3, "oak"}});
        std::filesystem::remove(installed("world.dat") + mergeSideFileSuffix);
        registerInstallation();
        control_.files.clear();
        addFile("readme.txt", "readme.txt");
        addFile("world.pat", "world.dat", true);
        control_.registryEntries = {{"Version", "2.0.2", false}};
        ASSERT_TRUE(checkInstallation(ui_, registry_, archives_.get(), control_, installation_));
        ui_.dialogs.clear();
        oldArchive = readFile(installed("world.dat"));
    }

    std::string version() { return registry_.key(installationKeyPath).values["Version"]; }

    void expectArchiveOldOrMerged(bool applied) {
        const std::string archive = installed("world.dat");
        if (platform::pathExists((archive + mergeSideFileSuffix).c_str())) {
            EXPECT_FALSE(applied) << "an applied patch left its side file";
            EXPECT_NE(recoverPendingMerge(archive.c_str()), MergeRecovery::failed);
        }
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
                 EXPECT_EQ(version(), std::string("2.0.2\0", 6));
             } else {
                 EXPECT_EQ(ui_.dialogs, (std::vector<test::ShownDialog>{{Dialog::copyFailed, {}}}));
                 EXPECT_EQ(version(), std::string("2.0.1\0", 6)) << "the registry changed";
                 if (std::filesystem::exists(readme)) {
                     const std::string copied = readFile(readme);
                     EXPECT_TRUE(copied == newReadme || copied == "old readme")
                         << copied.size() << " bytes";
                 }
             }
             expectArchiveOldOrMerged(applied);
         }},
        {{tl2::test::platformFaultKinds()}});
}

}  // namespace
}  // namespace tl2::patcher
