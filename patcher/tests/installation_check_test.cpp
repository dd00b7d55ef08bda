/*
 * Runs checkInstallation on real files with a fake registry and a fake user interface, all
 * supplied by InstallationFixture, and compares its result, its dialogs and what it stores in
 * installation_ and control_. The check rewrites control_ in place: relative paths become absolute
 * and archive entries receive their revisions. A test that checks more than once therefore puts
 * fresh entries in first and clears the recorded dialogs. Two tests also cover archives left
 * behind by an interrupted merge, whose journal the check has to recover before it reads a
 * revision.
 */
#include "installation_check.h"

#include <gtest/gtest.h>
#include <tl2/crash_files.h>
#include <tl2/journal.h>
#include <tl2/platform/change_recording.h>
#include <tl2/platform/file.h>
#include <tl2/raw_access.h>
#include <tl2/test_support.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "archive_patch.h"
#include "installation_fixture.h"
#include "native_path.h"

namespace tl2::patcher {
namespace {

using test::InstallationFixture;
using test::ShownDialog;

class CheckInstallation : public InstallationFixture {
protected:
    // Starts from a complete registration, so that a test spoils only the part it is about.
    CheckInstallation() { registerInstallation(); }

    bool check() {
        return checkInstallation(ui_, registry_, archives_.get(), control_, installation_);
    }

    // The one dialog the check showed, or nothing.
    std::vector<ShownDialog> refusal(Dialog dialog, DialogFill fill = {}) const {
        return {{dialog, std::move(fill)}};
    }
};

TEST_F(CheckInstallation, PassesAnInstallationThatFitsAndMarksItsLabelWhileItRuns) {
    EXPECT_TRUE(check());
    const std::vector<std::string> events = {"running 1000", "ended 1000"};
    EXPECT_EQ(ui_.events, events);
    EXPECT_EQ(installation_.language, "deu");
    EXPECT_EQ(installation_.version, "2.0.1");
    // The folder comes out with a final separator, ready for a relative name to be appended.
    EXPECT_EQ(installation_.folder, installFolder_.string() + pathSeparator);
}

TEST_F(CheckInstallation, RefusesAMissingInstallationWithDialog102) {
    struct Case {
        const char* what;
        void (*breakIt)(test::FakeRegistry&);
    };
    const Case cases[] = {
        {"no Paths key", [](test::FakeRegistry& r) { r.keys.erase(installationPathsKeyPath); }},
        {"no installation key", [](test::FakeRegistry& r) { r.keys.erase(installationKeyPath); }},
        {"no path.install",
         [](test::FakeRegistry& r) { r.key(installationKeyPath).values.erase("path.install"); }},
        {"no lang", [](test::FakeRegistry& r) { r.key(installationKeyPath).values.erase("lang"); }},
        {"lang of 101 bytes",
         [](test::FakeRegistry& r) {
             // 100 letters and the terminator that setText adds make 101 bytes, more than the
             // check reads for a language, so the value counts as missing.
             r.setText(installationKeyPath, "lang", std::string(100, 'd'));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Restores what the row before erased or overwrote; otherwise later rows would fail for an
        // earlier row's reason.
        registerInstallation();
        c.breakIt(registry_);
        ui_.events.clear();
        ui_.dialogs.clear();
        EXPECT_FALSE(check());
        EXPECT_EQ(ui_.dialogs, refusal(Dialog::installationIncorrect));
        // The label is marked ended on a refusal too, and only after the dialog.
        const std::vector<std::string> events = {"running 1000", "dialog 102", "ended 1000"};
        EXPECT_EQ(ui_.events, events);
    }
}

TEST_F(CheckInstallation, ComparesVersionsByteByByte) {
    struct Case {
        const char* installed;  // null: no Version value
        const char* patch;
        bool refused;
        const char* shownInstalled;
    };
    // A patch is refused when its text sorts below the installed version's. "2.0.10" against the
    // installed "2.0.9" differs first at '1' and '9', so it is refused, though 10 is the larger
    // number; the other way round passes. "2.0.1." sorts above "2.0.1" because it is longer. The
    // row with \xE9 passes only if bytes are compared as unsigned: 0xE9 is above 'a' (0x61), but
    // would be negative as a signed char.
    const Case cases[] = {
        {nullptr, "2.0.1", false, ""},
        {nullptr, "2.0.0", true, "2.0.1"},  // the default version
        {"2.0.2", "2.0.2", false, ""},      // a patch applies over itself
        {"2.0.9", "2.0.10", true, "2.0.9"},
        {"2.0.10", "2.0.9", false, ""},
        {"2.0.\xE9", "2.0.a", true, "2.0.\xE9"},  // bytes above 0x7F are large
        {"2.0.1.", "2.0.1", true, "2.0.1."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.installed ? c.installed : "(none)") + " against " + c.patch);
        registerInstallation();
        if (c.installed) {
            registry_.setText(installationKeyPath, "Version", c.installed);
        } else {
            // Leaves the key itself in place, so that only the version is missing and the check
            // falls back to its default.
            registry_.key(installationKeyPath).values.erase("Version");
        }
        control_.patchVersion = c.patch;
        ui_.dialogs.clear();
        EXPECT_EQ(check(), !c.refused);
        if (c.refused) {
            EXPECT_EQ(ui_.dialogs, refusal(Dialog::wrongVersion,
                                           {{CONTROL_PATCH_VERSION, c.patch},
                                            {CONTROL_INSTALLED_VERSION, c.shownInstalled}}));
        } else {
            EXPECT_TRUE(ui_.dialogs.empty());
        }
    }
}

TEST_F(CheckInstallation, TakesTheDefaultVersionForAVersionThatDoesNotFit) {
    // 50 digits and the terminator are one byte more than the check reads. Were the text used
    // after all, '9' would sort above the '2' of the patch version and the patch would be refused.
    registry_.setText(installationKeyPath, "Version", std::string(50, '9'));  // 51 bytes
    control_.patchVersion = "2.0.1";
    EXPECT_TRUE(check());
    EXPECT_EQ(installation_.version, "2.0.1");
}

TEST_F(CheckInstallation, ComparesTheFirstThreeLettersOfTheLanguagesInAnyCase) {
    struct Case {
        const char* installed;
        const char* patch;
        bool refused;
    };
    // "Deutsch" passes because only "Deu" is compared, without regard to case. "de" ends before
    // the third letter and so differs from "deu", and an empty language equals only another empty
    // one.
    const Case cases[] = {
        {"DEU", "deu", false}, {"Deutsch", "deu", false}, {"de", "deu", true},
        {"eng", "deu", true},  {"", "", false},           {"", "deu", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.installed) + " against " + c.patch);
        registerInstallation();
        registry_.setText(installationKeyPath, "lang", c.installed);
        control_.patchLanguage = c.patch;
        ui_.dialogs.clear();
        EXPECT_EQ(check(), !c.refused);
        if (c.refused) {
            // The dialog shows both languages as they were stored, not the three letters compared.
            EXPECT_EQ(ui_.dialogs,
                      refusal(Dialog::wrongLanguage, {{CONTROL_INSTALLED_LANGUAGE, c.installed},
                                                      {CONTROL_PATCH_LANGUAGE, c.patch}}));
        }
    }
}

TEST_F(CheckInstallation, MakesEveryPathAbsoluteWithOrWithoutAFinalSeparator) {
    for (const std::string& registered :
         {installFolder_.string(), installFolder_.string() + pathSeparator}) {
        SCOPED_TRACE(registered);
        registry_.setText(installationKeyPath, "path.install", registered);
        // The run before has already made these entries absolute; the second run needs relative
        // ones again.
        control_.files.clear();
        // The last field marks a value as a path: "data" is joined to the installation folder,
        // while "2.0.2" has to stay as it is.
        control_.registryEntries = {{"Path", "data", true}, {"Version", "2.0.2", false}};
        writeFile(patchFile("new.txt"), "payload");
        addFile("new.txt", "readme.txt");
        addFile("", "");  // never filled: passed over

        EXPECT_TRUE(check());
        // Sources are resolved against the patch's folder, destinations against the
        // installation's.
        EXPECT_EQ(control_.files[0].source, patchFile("new.txt"));
        EXPECT_EQ(control_.files[0].destination, installed("readme.txt"));
        EXPECT_EQ(control_.files[1].source, "");
        EXPECT_EQ(control_.registryEntries[0].value, installed("data"));
        EXPECT_EQ(control_.registryEntries[1].value, "2.0.2");
    }
}

TEST_F(CheckInstallation, NamesTheFirstMissingFileWithDialog107) {
    writeFile(patchFile("plain.txt"), "x");
    writeFile(patchFile("bad.pat"), "not an archive");
    // Both archives have revision 3, so the rows that use one of them cannot be refused over
    // revisions.
    makeArchive(patchFile("world.pat"), 3, {});
    makeArchive(installed("world.dat"), 3, {});
    struct Case {
        const char* what;
        std::string source;
        std::string destination;
        bool isPatch;
        std::string shown;
    };
    const Case cases[] = {
        {"plain source missing", "gone.txt", "plain.txt", false, patchFile("gone.txt")},
        // The installed archive is looked at before the patch archive.
        {"installed archive missing", "gone.pat", "gone.dat", true, installed("gone.dat")},
        {"patch archive missing", "gone.pat", "world.dat", true, patchFile("gone.pat")},
        {"patch archive unreadable", "bad.pat", "world.dat", true, patchFile("bad.pat")},
        {"installed archive unreadable", "world.pat", "plain.txt", true, installed("plain.txt")},
    };
    // Present but not an archive: in the last row this file is found and still reported as
    // missing, because it cannot be read as one.
    writeFile(installed("plain.txt"), "installed");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        control_.files.clear();
        addFile("plain.txt", "plain.txt");  // an entry before it passes
        addFile(c.source, c.destination, c.isPatch);
        ui_.dialogs.clear();
        EXPECT_FALSE(check());
        EXPECT_EQ(ui_.dialogs,
                  refusal(Dialog::missingFile, {{CONTROL_MISSING_FILE_PATH, c.shown}}));
    }
}

// The dialog's version fields show the archive revisions here, written in base 16 without a
// prefix: 0x1a appears as "1a", not as 26.
TEST_F(CheckInstallation, RefusesAPatchArchiveOlderThanTheInstalledOneInHexadecimal) {
    makeArchive(installed("world.dat"), 0x1b, {});
    makeArchive(patchFile("world.pat"), 0x1a, {});
    addFile("world.pat", "world.dat", true);
    EXPECT_FALSE(check());
    EXPECT_EQ(ui_.dialogs, refusal(Dialog::wrongVersion, {{CONTROL_PATCH_VERSION, "1a"},
                                                          {CONTROL_INSTALLED_VERSION, "1b"}}));

    makeArchive(patchFile("world.pat"), 0x1b, {});
    // Relative names again, since the first check made them absolute, and zero revisions, so that
    // the values compared below can only come from the check.
    control_.files[0] = {"world.pat", "world.dat", 0, 0, true};
    ui_.dialogs.clear();
    EXPECT_TRUE(check()) << "equal revisions pass";
    EXPECT_EQ(control_.files[0].patchRevision, 0x1bu);
    EXPECT_EQ(control_.files[0].installedRevision, 0x1bu);
}

// A run ended from outside during a merge leaves the archive with a side
// file. Wherever the merge stopped, the next run's check undoes or finishes
// it and reads the revision of what that leaves: between the merge's final
// header and its cut behind the new index, no read open accepts the archive.
TEST_F(CheckInstallation, RecoversAMergeThatAKilledRunLeftWhereverItStopped) {
    const std::string archive = installed("world.dat");
    const std::string journal = archive + journalSuffix;
    makeArchive(archive, 3, {{"map", 1, std::string(5000, 'm')}, {"sky", 2, "blue"}});
    makeArchive(patchFile("world.pat"), 4, {{"map", 1, "new map"}, {"sun", 3, "yellow"}});
    const std::string original = readFile(archive);
    // Records the file changes of one complete merge. The loop below replays the first 1, 2, 3 and
    // so on of them, each time leaving the files as a run killed at that point would.
    platform::startRecordingChanges();
    ASSERT_TRUE(applyArchivePatch(ui_, *archives_, {patchFile("world.pat"), archive, 0, 0, true}));
    const std::vector<platform::FileChange> changes = platform::stopRecordingChanges();
    const std::string merged = readFile(archive);
    // The state before the merge: the archive's original bytes, and no journal, which nullopt
    // stands for.
    const platform::FileContents before = {
        {archive, std::vector<unsigned char>(original.begin(), original.end())},
        {journal, std::nullopt}};

    addFile("world.pat", "world.dat", true);
    int undone = 0;
    int finished = 0;
    // Leaves out both ends, the untouched archive and the completed merge: of 10 recorded changes,
    // 1 to 9 are replayed.
    for (std::size_t count = 1; count < changes.size(); ++count) {
        SCOPED_TRACE("killed after change " + std::to_string(count));
        tl2::test::rebuildFiles(platform::filesAfterKill(before, changes, count));
        // The previous round's check filled this entry with absolute paths and revisions.
        control_.files[0] = {"world.pat", "world.dat", 0, 0, true};
        ui_.dialogs.clear();
        EXPECT_TRUE(check());
        EXPECT_EQ(ui_.dialogs, std::vector<ShownDialog>{});
        // A recovered journal has to be gone, whichever way the recovery went.
        EXPECT_FALSE(platform::pathExists(journal.c_str()));
        const std::uint32_t revision = control_.files[0].installedRevision;
        // The revision and the bytes must agree: 3 only with the original archive, 4 only with the
        // merged one. A mixture of the two, or another revision, fails.
        EXPECT_TRUE(revision == 3 ? readFile(archive) == original
                                  : revision == 4 && readFile(archive) == merged)
            << "revision " << revision;
        // The conditional yields the counter itself, so ++ raises one of the two. They show
        // afterwards that both outcomes occurred.
        ++(revision == 3 ? undone : finished);
    }
    // The kills covered the merge: some came before its compaction, some after.
    EXPECT_GT(undone, 0) << changes.size() << " changes recorded";
    // Without both counts, a recovery that always undid the merge, or always finished it, would
    // pass the loop.
    EXPECT_GT(finished, 0) << changes.size() << " changes recorded";
}

// A journal that recovery refuses leaves the archive it marked refused by
// every open, so the patch stops at the check, before the merge's own open:
// the check's debugger line says which journal and why.
TEST_F(CheckInstallation, NamesTheJournalAndWhyWhenItCannotBeRecovered) {
    const std::string archive = installed("world.dat");
    const std::string journal = archive + journalSuffix;
    makeArchive(archive, 3, {{"map", 1, "old map"}});
    makeArchive(patchFile("world.pat"), 4, {{"map", 1, "new map"}});
    std::string marked = readFile(archive);
    HeaderBytes header{};
    // Takes the header out of the archive's bytes, sets the mark that a merge in progress leaves,
    // and puts it back, so that the archive looks interrupted while its other bytes stay intact.
    std::copy_n(marked.begin(), headerSize, header.begin());
    header = withJournalMark(header, JournalMark::merging);
    std::copy(header.begin(), header.end(), marked.begin());
    writeFile(archive, marked);
    writeFile(journal, "");  // cut short, though the archive was marked after its sync
    addFile("world.pat", "world.dat", true);

    // Has to exist before the check runs, or the line it writes would be missed.
    const tl2::test::DebugLineCapture lines;
    EXPECT_FALSE(check());
    // The user is shown the archive, which no longer opens; the journal is named only in the
    // debugger line.
    EXPECT_EQ(ui_.dialogs, refusal(Dialog::missingFile, {{CONTROL_MISSING_FILE_PATH, archive}}));
    const std::string expected = "checkInstallation: the journal " + journal +
                                 " of an interrupted change cannot be recovered: the journal is "
                                 "cut short or damaged";
    const std::vector<std::string> said = lines.lines();
    // Other lines may be written as well, and this one may go on after the reason, so a matching
    // beginning in one line is enough.
    EXPECT_TRUE(std::ranges::any_of(said, [&](const std::string& line) {
        return line.starts_with(expected);
    })) << testing::PrintToString(said);
    // A refused recovery changes neither file: the archive keeps its mark and the journal stays
    // beside it.
    EXPECT_EQ(readFile(archive), marked);
    EXPECT_TRUE(platform::pathExists(journal.c_str()));
}

TEST_F(CheckInstallation, WithoutAnArchiveSystemOnlyPatchArchivesFail) {
    writeFile(patchFile("plain.txt"), "x");
    makeArchive(installed("world.dat"), 1, {});
    makeArchive(patchFile("world.pat"), 1, {});
    addFile("plain.txt", "plain.txt");
    // The null pointer stands for an archive system that is not available; a plain file needs
    // none.
    EXPECT_TRUE(checkInstallation(ui_, registry_, nullptr, control_, installation_));

    addFile("world.pat", "world.dat", true);
    // Only the first entry is put back to relative names; the archive entry just added has not
    // been through a check.
    control_.files[0] = {"plain.txt", "plain.txt", 0, 0, false};
    EXPECT_FALSE(checkInstallation(ui_, registry_, nullptr, control_, installation_));
    // The installed archive is looked at first, so it is the one named, although both files exist.
    EXPECT_EQ(ui_.dialogs,
              refusal(Dialog::missingFile, {{CONTROL_MISSING_FILE_PATH, installed("world.dat")}}));
}

TEST_F(CheckInstallation, RefusesPathsThatDoNotFitWithTheRelativePathAsRead) {
    // The folder and the name fit a path field apart, but not joined.
    const std::string name(259 - installFolder_.string().size(), 'n');
    // Folder, separator and name come to 260 characters, which leaves no room for the terminator
    // in 260 bytes.
    addFile("plain.txt", name);
    writeFile(patchFile("plain.txt"), "x");
    EXPECT_FALSE(check());
    // No joined path exists to be shown, so the dialog gets the name as the control file gave it.
    EXPECT_EQ(ui_.dialogs, refusal(Dialog::missingFile, {{CONTROL_MISSING_FILE_PATH, name}}));
}

// The first value is put into the key directly, because setText would add the terminator that has
// to be missing.
TEST_F(CheckInstallation, RefusesAnInstallationPathThatCannotServe) {
    // path.install that fills its 260 bytes without a terminator ends the run
    // without a dialog; an empty one is no installation.
    registry_.key(installationKeyPath).values["path.install"] = std::string(260, 'p');
    EXPECT_FALSE(check());
    EXPECT_TRUE(ui_.dialogs.empty());

    // Only the terminator is stored: the read succeeds, and it is the empty text that the check
    // refuses.
    registry_.setText(installationKeyPath, "path.install", "");
    EXPECT_FALSE(check());
    EXPECT_EQ(ui_.dialogs, refusal(Dialog::installationIncorrect));
}

TEST_F(CheckInstallation, HoldsPathValuesToTheRulesOfDestinations) {
    struct Case {
        std::string value;
        Dialog dialog;
    };
    // The first two values would leave the installation folder, with either kind of separator, and
    // the empty one names nothing; for these the control file is to blame. The last is acceptable
    // in itself but too long once joined to the folder, again 260 characters without the
    // terminator, so the dialog blames the installation.
    const Case cases[] = {
        {"..\\..\\elsewhere", Dialog::corruptControlFile},
        {"../elsewhere", Dialog::corruptControlFile},
        {"", Dialog::corruptControlFile},
        {std::string(259 - installFolder_.string().size(), 'v'), Dialog::installationIncorrect},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        // Replaces the whole list, so that the value of the row before is not checked again.
        control_.registryEntries = {{"Path", c.value, true}};
        ui_.dialogs.clear();
        EXPECT_FALSE(check());
        EXPECT_EQ(ui_.dialogs, refusal(c.dialog));
    }
}

}  // namespace
}  // namespace tl2::patcher
