// make-patch: from two installation folders to a patch folder that
// check-control accepts and that the patcher's own steps accept and apply,
// turning a copy of OLD into NEW; names the control file
// cannot carry and bad values are refused before anything is written.
#include <gtest/gtest.h>
#include <tl2/held.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>

#include "archive_api_fixture.h"
#include "archive_builder.h"
#include "archive_contents.h"
#include "checksum_line.h"
#include "control_file_parser.h"
#include "fake_registry.h"
#include "fake_ui.h"
#include "file_checksum.h"
#include "installation_check.h"
#include "local_files.h"
#include "patch_application.h"
#include "patch_folder.h"
#include "tool_fixture.h"

namespace tl2::test {
namespace {

namespace fs = std::filesystem;

// Makes the parent folders first, so a test can name a file in a folder that does not exist yet.
void writeText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    writeFileBytes(path.string(), Bytes(text.begin(), text.end()));
}

std::string fileText(const fs::path& path) {
    return tl2arc::readLocalFile(path.string());
}

// Each test builds the folders old and new under the fixture's directory and has make-patch write
// to out. Tests of the result then read out directly, run check-control on it or apply it with the
// patcher's own code.
class MakePatchTest : public ToolTest {
protected:
    // The name may hold several parts, such as "new/data".
    fs::path folder(const std::string& name) const { return directory.path() / name; }

    // OLD and NEW differ in every way a patch has to handle.
    void writeInstallations() {
        // The two versions of world.dat cover the four fates of an entry: "replaced" has other
        // bytes, "same" is equal in both, "gone" is only in OLD and "added" only in NEW.
        ArchiveBuilder oldWorld = ArchiveBuilder()
                                      .add("replaced", 1, 0, "old bytes")
                                      .add("same", 1, 0x0407, "kept as it is")
                                      .add("gone", 2, 0, "only in OLD");
        oldWorld.header().revision = 3;
        ArchiveBuilder newWorld = ArchiveBuilder()
                                      .add("replaced", 1, 0, "new bytes, longer")
                                      .add("same", 1, 0x0407, "kept as it is")
                                      .add("added", 3, 0, "a new entry");
        // Higher than the 3 in OLD, because an archive whose revision falls is refused; a test
        // below lowers it to 2 for that reason.
        newWorld.header().revision = 4;
        // One builder writes both copies, so the archives are equal and the patch must leave
        // static.dat out.
        const ArchiveBuilder unchangedArchive = ArchiveBuilder().add("x", 1, 0, "x");

        fs::create_directories(folder("old/data"));
        fs::create_directories(folder("new/data"));
        oldWorld.writeTo((folder("old") / "data" / "world.dat").string());
        newWorld.writeTo(folder("new/data/world.dat").string());
        unchangedArchive.writeTo(folder("old/data/static.dat").string());
        unchangedArchive.writeTo(folder("new/data/static.dat").string());
        writeText(folder("old/readme.txt"), "old readme");
        writeText(folder("new/readme.txt"), "the new readme");
        writeText(folder("old/same.txt"), "unchanged");
        writeText(folder("new/same.txt"), "unchanged");
        writeText(folder("old/removed.txt"), "only in OLD");
        // OLD has no maps folder at all, so applying the patch has to create the folders as well
        // as the file.
        writeText(folder("new/maps/extra/new.map"), "a map that OLD lacks");
    }

    // The defaults give a valid call, so a test that passes one bad value knows that the refusal
    // is due to it.
    ToolRun makePatch(std::vector<std::string> extra = {}, const std::string& version = "2.0.3",
                      const std::string& language = "deu") {
        std::vector<std::string> args = {"make-patch",
                                         folder("old").string(),
                                         folder("new").string(),
                                         folder("out").string(),
                                         "--version",
                                         version,
                                         "--language",
                                         language};
        // Appended last, behind the three folders and the two options that each call here gives.
        args.insert(args.end(), extra.begin(), extra.end());
        return runTl2arc(args);
    }

    // The patcher's own check and apply steps, run from inside the patch
    // folder out as the patcher runs them, on the installation folder target
    // as a German 2.0.1; neither step may show a dialog.
    void applyPatch(const fs::path& out, const fs::path& target) {
        // The control file spells paths the Windows way; natively the steps
        // take them as this system spells them.
        std::string text = fileText(out / "patch.dat");
        // Done on the text in memory only: patch.dat on disk keeps its backslashes. It must come
        // before the parse, since the parsed entries are what the steps open.
        if (fs::path::preferred_separator == '/') std::replace(text.begin(), text.end(), '\\', '/');
        patcher::PatchControl control;
        ASSERT_TRUE(patcher::parseControlFile(text, control));
        // A registry in memory stands in for the player's: it names target as the installation
        // path and "deu" as the language, which is also makePatch's default. Nothing on the
        // machine running the test is touched.
        patcher::test::FakeRegistry registry;
        registry.key(patcher::installationPathsKeyPath);
        registry.setText(patcher::installationKeyPath, "path.install", target.string());
        registry.setText(patcher::installationKeyPath, "lang", "deu");
        patcher::test::FakeUi ui;
        patcher::Installation installation;
        // The sources in the control file are relative to the patch folder, so the steps must run
        // from there. The current folder belongs to the whole process, hence it is put back before
        // the results are looked at.
        const fs::path previous = fs::current_path();
        fs::current_path(out);
        // The check fills installation, which the apply step then takes; the && keeps the apply
        // step from running after a failed check.
        const bool applied =
            patcher::checkInstallation(ui, registry, archives.get(), control, installation) &&
            patcher::applyPatch(ui, registry, archives.get(), control, installation);
        fs::current_path(previous);
        EXPECT_TRUE(applied);
        EXPECT_TRUE(ui.dialogs.empty());
    }

    // What the archive holds, read through the library.
    ArchiveContents contentsOf(const fs::path& archive) {
        const auto contents = readArchiveContents(*archives, archive.string());
        EXPECT_TRUE(contents) << archive;
        // After a failed read the test goes on with empty contents, so the comparison in the
        // caller fails as well, without reaching into an absent value.
        return contents.value_or(ArchiveContents{});
    }

    // One archive system per test, used both for reading contents back and by the patcher's steps.
    Held<ArchiveSystem> archives = newArchiveSystem();
};

TEST_F(MakePatchTest, MakesAFolderThatIsAcceptedAndTurnsOldIntoNew) {
    writeInstallations();
    // The path is given with a slash on purpose; the control file must hold it with a backslash,
    // as checked below.
    const ToolRun run = makePatch({"--title", "Update 2.0.3", "--registry", "Version=2.0.3",
                                   "--registry-path", "maps=maps/extra"});
    // An assertion that ends the test, since without a patch folder none of the checks below could
    // mean anything.
    ASSERT_EQ(run.exitCode, 0) << run.err;

    // Only what changed is brought: the changed archive as a patch archive of
    // the replaced and the added entry, the changed and the new plain file.
    const fs::path out = folder("out");
    EXPECT_EQ(fileText(out / "files/readme.txt"), "the new readme");
    EXPECT_EQ(fileText(out / "files/maps/extra/new.map"), "a map that OLD lacks");
    // Equal files are left out, a plain one here and an archive in the next line.
    EXPECT_FALSE(fs::exists(out / "files/same.txt"));
    EXPECT_FALSE(fs::exists(out / "files/data/static.dat"));
    // The patch archive carries NEW's revision 4 and two entries. "same" is left out because it is
    // equal in both, and "gone" because NEW does not have it.
    EXPECT_EQ(
        contentsOf(out / "files/data/world.dat"),
        (ArchiveContents{
            4, {{{"added", 3, 0}, "a new entry"}, {{"replaced", 1, 0}, "new bytes, longer"}}}));

    patcher::PatchControl control;
    ASSERT_TRUE(patcher::parseControlFile(fileText(out / "patch.dat"), control));
    EXPECT_EQ(control.patchVersion, "2.0.3");
    EXPECT_EQ(control.patchLanguage, "deu");
    EXPECT_EQ(control.title, "Update 2.0.3");
    // Ends the test on any other count, because the lines below index into the entries.
    ASSERT_EQ(control.fileCount(), 3);
    EXPECT_EQ(control.files[0].source, "files\\data\\world.dat");
    EXPECT_EQ(control.files[0].destination, "data\\world.dat");
    EXPECT_TRUE(control.files[0].isPatch);
    EXPECT_EQ(control.files[1].destination, "maps\\extra\\new.map");
    EXPECT_FALSE(control.files[1].isPatch);
    ASSERT_EQ(control.registryCount(), 2);
    EXPECT_EQ(control.registryEntries[1].name, "maps");
    EXPECT_EQ(control.registryEntries[1].value, "maps\\extra");
    EXPECT_TRUE(control.registryEntries[1].isPath);
    // The comment line stands directly before the FILE: line it describes. One added and one
    // changed entry make the 2 entries.
    EXPECT_NE(fileText(out / "patch.dat")
                  .find("// data\\world.dat: patch archive, 2 entries (1 added, 1 changed), "
                        "revision 4\nFILE: 0\n"),
              std::string::npos);

    // What a patch cannot remove is named, with the folders as given.
    EXPECT_NE(
        run.err.find("tl2arc: warning: " + (folder("old") / "removed.txt").string() + ": not in " +
                     folder("new").string() + "; a patch cannot remove files\n"),
        std::string::npos)
        << run.err;
    // The deletion inside an archive is reported like that of a file, by entry name, type and
    // language. Both are warnings: the run above still ended with 0.
    EXPECT_NE(run.err.find("tl2arc: warning: " + (folder("old") / "data" / "world.dat").string() +
                           ": entry gone of type 2 and language 0x0000 is not in"),
              std::string::npos)
        << run.err;
    // Only the first line of the output is compared. The 34 bytes are "the new readme" with 14 and
    // "a map that OLD lacks" with 20.
    EXPECT_EQ(run.out.substr(0, run.out.find('\n')),
              folder("out").string() +
                  ": 3 files in patch.dat: 1 patch archive with 2 entries, 2 plain files of 34 "
                  "bytes");

    const ToolRun check = runTl2arc({"check-control", out.string()});
    EXPECT_EQ(check.exitCode, 0) << check.err;

    // The patch is applied to a copy, so OLD itself stays as it was.
    fs::copy(folder("old"), folder("installed"), fs::copy_options::recursive);
    applyPatch(out, folder("installed"));
    // One file that the patch replaces, one that it does not mention and one that it adds in a new
    // folder.
    for (const char* file : {"readme.txt", "same.txt", "maps/extra/new.map"}) {
        EXPECT_EQ(fileText(folder("installed") / file), fileText(folder("new") / file)) << file;
    }
    // The comparison with NEW takes in the revision along with the entries, so the merge must also
    // have raised it from 3 to 4. "same" has to survive, though the patch archive does not contain
    // it.
    ArchiveContents applied = contentsOf(folder("installed/data/world.dat"));
    applied.entries.erase({"gone", 2, 0});  // a merge cannot remove it
    EXPECT_EQ(applied, contentsOf(folder("new/data/world.dat")));
}

TEST_F(MakePatchTest, CopiesThePatcherAndRefusesAFolderThatIsNotEmpty) {
    writeInstallations();
    writeText(folder("build/patcher.exe"), "MZ the patcher");
    // This run also fills out, and the refusals below depend on that.
    ASSERT_EQ(makePatch({"--patcher", folder("build/patcher.exe").string()}).exitCode, 0);
    EXPECT_EQ(fileText(folder("out/patcher.exe")), "MZ the patcher");

    // A patch.dat that make-patch did not write marks a folder it must not empty.
    const std::string handWritten = "VERSION: 2.0.3\n";
    writeText(folder("out/patch.dat"), handWritten);
    EXPECT_TRUE(failedNaming(makePatch(), folder("out").string()));
    // A refusal must leave the folder alone, so the content is compared as well as the exit.
    EXPECT_EQ(fileText(folder("out/patch.dat")), handWritten);
    fs::remove(folder("out/patch.dat"));
    // Now there is no patch.dat at all, but the folder still holds files and patcher.exe besides
    // this note; that is refused too.
    writeText(folder("out/notes.txt"), "mine");
    EXPECT_TRUE(failedNaming(makePatch(), folder("out").string()));
    EXPECT_EQ(fileText(folder("out/notes.txt")), "mine");
}

// The checksum lines as the patcher reads them: one per file, with the size
// and checksum of the payload in the folder.
std::map<std::string, patcher::FileChecksum> recordedChecksums(const fs::path& out) {
    patcher::PatchControl control;
    EXPECT_TRUE(patcher::parseControlFile(fileText(out / "patch.dat"), control));
    std::map<std::string, patcher::FileChecksum> recorded;
    for (const patcher::ChecksumComment& comment : control.checksumComments) {
        const std::optional<patcher::ChecksumLine> line = patcher::parseChecksumLine(comment.text);
        EXPECT_TRUE(line) << comment.text;
        // EXPECT_TRUE does not stop the function, so a line that did not parse must be kept from
        // being dereferenced. It then also lacks in the map, and the comparison shows it.
        if (line) recorded[line->path] = line->expected;
    }
    return recorded;
}

// Works the checksums out anew from the files on disk, without looking at the recorded lines. The
// keys are the sources as the control file spells them, so the result compares directly with
// recordedChecksums.
std::map<std::string, patcher::FileChecksum> payloadChecksums(const fs::path& out) {
    patcher::PatchControl control;
    EXPECT_TRUE(patcher::parseControlFile(fileText(out / "patch.dat"), control));
    std::map<std::string, patcher::FileChecksum> found;
    for (const patcher::FileEntry& entry : control.files) {
        // Turns the backslashes of the control file into a path this system can open.
        const std::string payload = tl2arc::localPath(out, entry.source).string();
        // Throws when the file cannot be read, so a missing payload fails the test instead of
        // dropping out of the map.
        found[entry.source] = patcher::checksumOfFile(payload.c_str()).value();
    }
    return found;
}

TEST_F(MakePatchTest, RecordsEachFileItBringsAndRecordsItAnewOverAnEarlierPatch) {
    writeInstallations();
    ASSERT_EQ(makePatch().exitCode, 0);
    const fs::path out = folder("out");
    const auto first = recordedChecksums(out);
    // world.dat, new.map and readme.txt; the archive is recorded like the plain files.
    EXPECT_EQ(first.size(), 3u);
    EXPECT_EQ(first, payloadChecksums(out));
    // XXH3 as the reference tool has it: printf 'the new readme' | xxhsum -H3
    EXPECT_EQ(first.at("files\\readme.txt"), (patcher::FileChecksum{14, 0xeb96a4ff1d20fe62}));
    ToolRun check = runTl2arc({"check-control", out.string()});
    EXPECT_EQ(check.exitCode, 0) << check.err;
    EXPECT_NE(check.out.find("  CHECKSUM: files\\readme.txt matches (14 bytes)\n"),
              std::string::npos)
        << check.out;

    // Made again over the same folder, after NEW changed: the patch follows.
    writeText(folder("new/readme.txt"), "a newer readme");
    // OLD never had this file, so it simply drops out of the patch; the payload that the first run
    // left in out has to go as well.
    fs::remove(folder("new/maps/extra/new.map"));
    // The folder is not empty, but its patch.dat is one that make-patch wrote, so it may be
    // replaced.
    const ToolRun again = makePatch();
    ASSERT_EQ(again.exitCode, 0) << again.err;
    EXPECT_EQ(fileText(out / "files/readme.txt"), "a newer readme");
    EXPECT_FALSE(fs::exists(out / "files/maps/extra/new.map"));
    const auto second = recordedChecksums(out);
    EXPECT_EQ(second.size(), 2u);
    EXPECT_EQ(second, payloadChecksums(out));
    // Both texts are 14 bytes long, so the records can differ only in the checksum: the size alone
    // would not show a stale line.
    EXPECT_NE(second.at("files\\readme.txt"), first.at("files\\readme.txt"));
    check = runTl2arc({"check-control", out.string()});
    EXPECT_EQ(check.exitCode, 0) << check.err;
}

// A file name in NEW and the part of the message that tells why it cannot go into the control
// file.
struct UnnameableCase {
    std::string name;
    const char* cause;
};

TEST_F(MakePatchTest, RefusesNamesTheControlFileCannotCarryBeforeWritingAnything) {
    // The third name is 200 + 1 + 60 = 261 bytes; the "files\" that SOURCE: puts in front adds 6
    // and gives the 267 of the message. The second leaves open which byte of the letter is named.
    std::vector<UnnameableCase> cases = {
        {"with blank.txt", "holds a blank"},
        {"caf\xC3\xA9.txt", "holds the byte 0x"},
        {std::string(200, 'd') + "/" + std::string(60, 'f'), "is 267 bytes long"},
    };
#ifndef _WIN32
    // Names that Windows itself does not allow.
    cases.insert(cases.end(), {{"back\\slash.txt", "which the control file reads as a separator"},
                               {"nul.txt", "names a device"},
                               {"dots.", "ends in \".\""},
                               {"co:lon", "holds a \":\""}});
#endif
    for (const UnnameableCase& c : cases) {
        writeInstallations();
        // The rest of the pair would make a valid patch, so this one name causes the refusal.
        writeText(folder("new") / c.name, "bytes");
        const ToolRun run = makePatch();
        EXPECT_EQ(run.exitCode, 1) << c.name;
        EXPECT_NE(run.err.find(c.cause), std::string::npos) << run.err;
        // The folder must not even have been created: all names are checked before the first
        // write.
        EXPECT_FALSE(fs::exists(folder("out"))) << c.name;
        // Both folders are built anew for each case; otherwise the bad name of one case would
        // still be there in the next.
        fs::remove_all(folder("new"));
        fs::remove_all(folder("old"));
    }
}

TEST_F(MakePatchTest, RefusesAnArchiveOlderThanTheInstalledOne) {
    writeInstallations();
    // Replaces the newer world.dat in NEW with one of revision 2, below the 3 in OLD.
    ArchiveBuilder older = ArchiveBuilder().add("replaced", 1, 0, "older");
    older.header().revision = 2;
    older.writeTo(folder("new/data/world.dat").string());
    const ToolRun run = makePatch();
    EXPECT_EQ(run.exitCode, 1);
    // The message gives both revisions and the path of the installed archive, so the author can
    // see which side to change.
    EXPECT_NE(run.err.find("revision 2 is below the revision 3 of " +
                           (folder("old") / "data" / "world.dat").string()),
              std::string::npos)
        << run.err;
    EXPECT_FALSE(fs::exists(folder("out")));
}

TEST_F(MakePatchTest, RefusesValuesTheControlFileCannotCarry) {
    writeInstallations();
    // Exit code 2 and not 1: the fault lies in a value on the command line, not in a file.
    EXPECT_EQ(makePatch({}, "2.0 beta").exitCode, 2);
    EXPECT_EQ(makePatch({}, "2.0.3", "deutsch").exitCode, 2);
    // In order: a title that spans two lines, an entry without "=", a name with a blank, a path
    // that climbs out of the installation and a path with a drive.
    const std::vector<std::string> badOptions[] = {
        {"--title", "two\nlines"},
        {"--registry", "Version"},
        {"--registry", "Ver sion=1"},
        {"--registry-path", "maps=..\\elsewhere"},
        {"--registry-path", "maps=c:\\games"},
    };
    for (const auto& options : badOptions) {
        const ToolRun run = makePatch(options);
        EXPECT_EQ(run.exitCode, 2) << options[0] << " " << options[1] << ": " << run.err;
        EXPECT_FALSE(fs::exists(folder("out")));
    }
}

// LANGUAGE: is the three-letter code the game's registry holds; a LANGID or
// tag gives its code, and a number that reads two ways is refused.
TEST_F(MakePatchTest, TakesTheLanguageAsACodeALangidOrATag) {
    writeInstallations();
    // A code is written in lower case, so "ENU" becomes "enu"; "de-AT" gives the Austrian code
    // "dea", not "deu"; and "xyz" shows that any three letters pass without being looked up.
    const std::pair<std::string, std::string> accepted[] = {
        {"deu", "deu"}, {"0x0407", "deu"}, {"de-AT", "dea"}, {"ENU", "enu"}, {"xyz", "xyz"}};
    for (const auto& [given, written] : accepted) {
        SCOPED_TRACE(given);
        // Each round starts without out, so the control file read below is the one this round
        // wrote; in the first round there is nothing to remove.
        fs::remove_all(folder("out"));
        const ToolRun run = makePatch({}, "2.0.3", given);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_NE(fileText(folder("out/patch.dat")).find("LANGUAGE: " + written + "\n"),
                  std::string::npos);
    }
    fs::remove_all(folder("out"));
    // Only digits and no 0x: it may be hex 0x1031 or decimal 1031, which is 4 * 256 + 7 = 0x0407.
    // The message has to offer both readings.
    const ToolRun ambiguous = makePatch({}, "2.0.3", "1031");
    EXPECT_EQ(ambiguous.exitCode, 2);
    EXPECT_NE(ambiguous.err.find("0x1031 as hex or 0x0407 (deu, German) as decimal 1031"),
              std::string::npos)
        << ambiguous.err;
    EXPECT_EQ(makePatch({}, "2.0.3", "0x0401").exitCode, 2);  // no code known
    EXPECT_FALSE(fs::exists(folder("out")));
}

// A rename that changes only the case is brought as a copy: the patcher
// deletes the destination (whatever its case) and copies the file under the
// new name. Nothing of OLD is left behind to warn about.
TEST_F(MakePatchTest, BringsARenameThatChangesOnlyTheCaseAsACopy) {
    // This test builds its own small pair instead of using writeInstallations, whose removed file
    // and entry would put warnings into the error stream that must be empty here.
    writeText(folder("old/docs/Manual.txt"), "the manual");
    writeText(folder("new/docs/manual.txt"), "the manual");
    const ToolRun run = makePatch();
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const std::string control = fileText(folder("out/patch.dat"));
    // The comment and its entry are matched as one piece. Equal bytes do not make the file
    // unchanged here: it is listed with its 10 bytes as a plain copy, PATCH: 0, under the new
    // spelling.
    EXPECT_NE(control.find("// docs\\manual.txt: changed file, 10 bytes, renamed from "
                           "docs\\Manual.txt (case only)\nFILE: 0\nSOURCE: "
                           "files\\docs\\manual.txt\nDEST: docs\\manual.txt\nPATCH: 0\n"),
              std::string::npos)
        << control;
    EXPECT_EQ(fileText(folder("out/files/docs/manual.txt")), "the manual");
}

#ifndef _WIN32
// Two files that only a case-sensitive disk keeps apart.
TEST_F(MakePatchTest, RefusesTwoPathsThatDifferOnlyByCaseNamingBoth) {
    // Gives make-patch an OLD folder to read; the clash lies wholly within NEW.
    writeText(folder("old/readme.txt"), "old");
    writeText(folder("new/docs/MANUAL.txt"), "upper");
    writeText(folder("new/docs/manual.txt"), "lower");
    const ToolRun run = makePatch();
    EXPECT_EQ(run.exitCode, 1);
    // The lower-case path is the one reported and the upper-case one is what it clashes with, both
    // as full paths on disk.
    EXPECT_NE(run.err.find("tl2arc: " + folder("new/docs/manual.txt").string() +
                           ": differs only by case from " + folder("new/docs/MANUAL.txt").string()),
              std::string::npos)
        << run.err;
    EXPECT_FALSE(fs::exists(folder("out")));
}
#endif

}  // namespace
}  // namespace tl2::test
