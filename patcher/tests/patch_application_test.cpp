/*
 * Tests applyPatch, which copies files, merges archives and writes registry values. Its input is
 * what checkInstallation leaves in control_ and installation_, so the check must run first in each
 * test. Most of the tests go through checkAndApply; those that need something to disappear between
 * the two steps call them separately. Results are read back from the files, the registry in memory
 * and the events and dialogs in ui_.
 */
#include "patch_application.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "installation_check.h"
#include "installation_fixture.h"

namespace tl2::patcher {
namespace {

using test::InstallationFixture;
using test::ShownDialog;

// These dialogs carry no fill, unlike the check's dialogs that name paths or versions.
std::vector<ShownDialog> only(Dialog dialog) {
    return {{dialog, {}}};
}

class ApplyPatch : public InstallationFixture {
protected:
    ApplyPatch() { registerInstallation(); }

    // The steps run as the patcher runs them: the check makes the paths absolute.
    bool checkAndApply() {
        if (!checkInstallation(ui_, registry_, archives_.get(), control_, installation_)) {
            return false;
        }
        // Drops the check's own label events, so that the first recorded event belongs to
        // applyPatch.
        ui_.events.clear();
        return applyPatch(ui_, registry_, archives_.get(), control_, installation_);
    }

    std::string registryValue(const std::string& name) {
        // Gives the bytes as stored, so a text ends with its terminator: "2.0.1" comes back as six
        // bytes.
        return registry_.key(installationKeyPath).values[name];
    }
};

TEST_F(ApplyPatch, ReplacesFilesMergesArchivesAndWritesTheRegistry) {
    writeFile(patchFile("readme.txt"), "new readme");
    writeFile(installed("readme.txt"), "old readme");
    // "map" is in both archives and "sky" only in the installed one, so the merge must replace the
    // first and keep the second.
    makeArchive(installed("world.dat"), 1, {{"map", 1, "old map"}, {"sky", 2, "blue"}});
    makeArchive(patchFile("world.pat"), 2, {{"map", 1, "new map"}});
    addFile("readme.txt", "readme.txt");
    addFile("world.pat", "world.dat", true);
    // The second entry has no name but does have a value, so it counts as filled and is written.
    control_.registryEntries = {{"Version", "2.0.2", false}, {"", "default", false}};

    ASSERT_TRUE(checkAndApply());
    EXPECT_EQ(readFile(installed("readme.txt")), "new readme");
    const std::vector<test::ArchiveEntry> merged = archiveEntries(installed("world.dat"));
    ASSERT_EQ(merged.size(), 2u);
    EXPECT_EQ(merged[0].content, "new map");
    EXPECT_EQ(merged[1].content, "blue");
    // The merged archive takes over the patch's revision.
    EXPECT_EQ(archiveRevision(installed("world.dat")), 2u);
    // The explicit length keeps the terminator in the expected string; without it the constructor
    // would stop before the null byte.
    EXPECT_EQ(registryValue("Version"), std::string("2.0.2\0", 6));
    EXPECT_EQ(registryValue(""), std::string("default\0", 8))
        << "an empty name is the default value";
    EXPECT_TRUE(ui_.dialogs.empty());
    EXPECT_EQ(ui_.events.front(), "running 1001");
    EXPECT_EQ(ui_.events[1], "pump") << "the label is painted before the work";
    EXPECT_EQ(ui_.events.back(), "ended 1001");
}

TEST_F(ApplyPatch, WritesAPathValueAbsoluteAndPassesOverUnfilledEntries) {
    control_.registryEntries = {{"Maps", "data\\maps", true}, {"", "", false}};
    // Gives the unnamed value a content to lose. An entry with neither name nor value must not be
    // written as an empty default, which would replace "keep".
    registry_.setText(installationKeyPath, "", "keep");
    ASSERT_TRUE(checkAndApply());
    // Only the folder is put in front; the separator inside the value stays as it was written.
    EXPECT_EQ(registryValue("Maps"), installed("data\\maps") + '\0');
    EXPECT_EQ(registryValue(""), std::string("keep\0", 5));
}

TEST_F(ApplyPatch, StopsAtTheFirstFileThatFailsWithDialog117) {
    writeFile(patchFile("a.txt"), "a");
    writeFile(patchFile("b.txt"), "b");
    addFile("a.txt", "a.txt");
    addFile("b.txt", "b.txt");
    // This entry would raise the version to "2.0.2". That it stays "2.0.1" shows that files come
    // before the registry, so a run that fails on a file does not leave the new version
    // registered.
    control_.registryEntries = {{"Version", "2.0.2", false}};
    ASSERT_TRUE(checkInstallation(ui_, registry_, archives_.get(), control_, installation_));
    std::filesystem::remove(patchFile("a.txt"));  // gone after the check

    EXPECT_FALSE(applyPatch(ui_, registry_, archives_.get(), control_, installation_));
    EXPECT_EQ(ui_.dialogs, only(Dialog::copyFailed));
    EXPECT_FALSE(std::filesystem::exists(installed("b.txt"))) << "later entries are not touched";
    EXPECT_EQ(registryValue("Version"), std::string("2.0.1\0", 6)) << "nor the registry";
    // In contrast to the check, a failed apply does not end its label.
    EXPECT_NE(ui_.events.back(), "ended 1001") << "the label stays bold";
}

TEST_F(ApplyPatch, ReportsAFailedMergeWithDialog117) {
    makeArchive(installed("world.dat"), 1, {});
    // Equal revisions pass the check, so the failure can only come from the archive that is
    // removed afterwards.
    makeArchive(patchFile("world.pat"), 1, {});
    addFile("world.pat", "world.dat", true);
    ASSERT_TRUE(checkInstallation(ui_, registry_, archives_.get(), control_, installation_));
    std::filesystem::remove(installed("world.dat"));

    EXPECT_FALSE(applyPatch(ui_, registry_, archives_.get(), control_, installation_));
    EXPECT_EQ(ui_.dialogs, only(Dialog::copyFailed));
}

TEST_F(ApplyPatch, RegistryFailures) {
    control_.registryEntries = {{"Version", "2.0.2", false}};
    // The check still passes, since it only reads the key; the failure comes when applyPatch opens
    // it for writing.
    registry_.readOnlyKeys.insert(installationKeyPath);
    EXPECT_FALSE(checkAndApply()) << "a key that does not open for writing";
    EXPECT_TRUE(ui_.dialogs.empty()) << "ends the run without a dialog";

    registry_.readOnlyKeys.clear();
    // Now the key opens but refuses the value, and this failure does have a dialog. The same entry
    // can be used again because it is not a path and the check leaves its value alone.
    registry_.key(installationKeyPath).refusesWrites = true;
    EXPECT_FALSE(checkAndApply());
    EXPECT_EQ(ui_.dialogs, only(Dialog::registryWriteFailed));
}

TEST_F(ApplyPatch, OpensNoKeyWithoutRegistryEntries) {
    // With an entry to write, such a key ends the run, as the test above shows. Success here means
    // the key was not opened for writing.
    registry_.readOnlyKeys.insert(installationKeyPath);
    EXPECT_TRUE(checkAndApply());
}

TEST_F(ApplyPatch, CreatesMissingFoldersOfADestination) {
    writeFile(patchFile("intro.avi"), "video");
    // Uses the platform's own separator, because outside Windows a backslash would be part of a
    // file name and no folders would be needed.
    addFile("intro.avi", "movies" + std::string(1, std::filesystem::path::preferred_separator) +
                             "new" + std::string(1, std::filesystem::path::preferred_separator) +
                             "intro.avi");
    ASSERT_TRUE(checkAndApply());
    EXPECT_EQ(readFile((installFolder_ / "movies" / "new" / "intro.avi").string()), "video");
}

TEST_F(ApplyPatch, LeavesASourceThatIsItsOwnDestinationInPlace) {
    // The patch unpacked into the installation folder: its file is both.
    std::filesystem::current_path(installFolder_);
    writeFile(installed("readme.txt"), "payload");
    addFile("readme.txt", "readme.txt");
    ASSERT_TRUE(checkAndApply());
    EXPECT_EQ(readFile(installed("readme.txt")), "payload");
    // The content alone would not show whether a copy took place; this also asks that no progress
    // window was opened.
    EXPECT_TRUE(ui_.progressWindows.empty());
}

}  // namespace
}  // namespace tl2::patcher
