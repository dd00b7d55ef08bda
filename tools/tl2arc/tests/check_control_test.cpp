// check-control: the patcher's own parser tells the line, the column and the
// reason of a fault; the folder's sources and patch archives are checked; and
// every file the parser accepts passes once its sources are there.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "archive_builder.h"
#include "control_file_cases.h"
#include "control_file_parser.h"
#include "patch_folder.h"
#include "tool_fixture.h"

namespace tl2::test {
namespace {

namespace fs = std::filesystem;

void writeText(const std::string& path, const std::string& text) {
    writeFileBytes(path, Bytes(text.begin(), text.end()));
}

class CheckControlTest : public ToolTest {
protected:
    // Built through fs::path so that it carries the native separators; the tests compare it letter
    // for letter with what the tool prints.
    std::string controlFile() const { return (directory.path() / "patch" / "patch.dat").string(); }

    void writeControl(const std::string& text) {
        fs::create_directories(path("patch"));
        writeText(controlFile(), text);
    }

    // Every source the control file names, as a plain file or an empty patch
    // archive; false when one cannot be made on this system.
    bool provideSources(const std::string& text) {
        patcher::PatchControl control;
        EXPECT_TRUE(patcher::parseControlFile(text, control));
        for (const patcher::FileEntry& entry : control.files) {
            // An entry number that the text never describes has no source, so there is nothing to
            // make for it.
            if (entry.source.empty()) continue;
            const fs::path source = tl2arc::localPath(path("patch"), entry.source);
#ifdef _WIN32
            // Windows paths end at 260 characters.
            if (source.string().size() >= 260) return false;
#endif
            fs::create_directories(source.parent_path());
            // An entry with PATCH: 1 is merged, so its source must open as an archive; plain text
            // there would be reported as a problem. An archive without entries is enough.
            if (entry.isPatch) {
                ArchiveBuilder().writeTo(source.string());
            } else {
                writeText(source.string(), "payload");
            }
        }
        return true;
    }
};

TEST_F(CheckControlTest, AcceptsEveryFileTheParserAcceptsOnceItsSourcesAreThere) {
    for (const patcher::ValidityCase& c : patcher::controlFileValidityCases()) {
        if (!c.valid) continue;
        // The patcher's loader also requires a version.
        const std::string text = "VERSION: 1\n" + c.text;
        // Written before the sources, because this call creates the patch folder they go into.
        writeControl(text);
        // A case whose source path this system cannot hold is passed over, not failed.
        if (!provideSources(text)) continue;
        // The folder has no patcher.exe. That draws a warning but leaves the exit code at 0, so
        // only the code is compared and the error stream is just shown on failure.
        const ToolRun run = runTl2arc({"check-control", path("patch")});
        EXPECT_EQ(run.exitCode, 0) << c.what << ": " << run.err;
        // Cleared so that a source made for one case cannot satisfy the next.
        fs::remove_all(path("patch"));
    }
}

TEST_F(CheckControlTest, GivesEveryRefusalOfTheParserAPlaceAndAReason) {
    for (const patcher::ValidityCase& c : patcher::controlFileValidityCases()) {
        if (c.valid) continue;
        // The text goes in as it is, without a VERSION: line in front, so the fault keeps its own
        // line number.
        writeControl(c.text);
        // Here the control file itself is the argument, where the other tests give its folder;
        // both forms are accepted.
        const ToolRun run = runTl2arc({"check-control", controlFile()});
        EXPECT_EQ(run.exitCode, 1) << c.what;
        EXPECT_TRUE(run.err.starts_with("tl2arc: " + controlFile() + ":")) << run.err;
        // The shortest place after the file name is ":1:1: ", whose last colon stands at offset 4.
        // Searching from offset 3 skips a ": " directly behind the file name, so a message of the
        // form "file: reason" cannot pass on that one.
        EXPECT_NE(run.err.find(": ", ("tl2arc: " + controlFile()).size() + 3), std::string::npos)
            << c.what << ": " << run.err;
        // A control file that does not parse has no plan to show, so standard output stays empty.
        EXPECT_EQ(run.out, "") << c.what;
    }
}

// One control file with a single expected message: where and reason are joined with the file name
// to the complete line.
struct FaultCase {
    std::string text;
    const char* where;  // "line:column"
    const char* reason;
};

TEST_F(CheckControlTest, NamesTheLineColumnAndReasonOfAFault) {
    // Longer than the 259 bytes that the expected reason for NAME: gives as the limit.
    const std::string longName(300, 'n');
    // Lines and columns count from 1 and point at the word at fault. Two blanks before FILE: 3 on
    // the sixth line give 6:3. In "SOURCE: caf\xE9.txt" the byte 0xE9 is column 12, so the rest,
    // ".txt", starts at 13. A wrong count is placed at its FILECOUNT: line, though only the
    // entries after it show that it is wrong.
    const FaultCase cases[] = {
        {"VERSION: 1\nFILECOUNT: 4\nFILE: 0\nSOURCE: a\nDEST: a\n  FILE: 3\n", "6:3",
         "FILE: 3 after FILE: 0: entry numbers may only repeat or go up by one"},
        {"VERSION: 1\r\nFILECOUNT: 1\r\nSOURCE: a\r\nDEST: ..\\..\\game.exe\r\n", "4:1",
         "DEST: climbs out of the installation folder"},
        {"VERSION: 1\nFILECOUNT: 1\nSOURCE: ..\\a\n", "3:1",
         "SOURCE: climbs out of the patch folder"},
        {"VERSION: 1\nFILECOUNT: 2\nFILE: 0\nSOURCE: a\nDEST: a\n", "2:1",
         "FILECOUNT: 2 but the last FILE: is 0"},
        {"VERSION: 1\nFILECOUNT: 1\nFILECOUNT: 2\n", "3:1",
         "FILECOUNT: 2 after FILECOUNT: 1: a count may only be given again after a count of 0"},
        {"REGISTRYCOUNT: 16385\n", "1:1",
         "REGISTRYCOUNT: 16385: a count must lie between 0 and 16384"},
        {"VERSION: 1\nSOURCE: a\n", "2:1",
         "SOURCE: for FILE: 0, but FILECOUNT: has not given any entries yet"},
        {"FILECOUNT: 1\nFILE: 1\nPATCH: 1\n", "3:1", "PATCH: for FILE: 1, but FILECOUNT: is 1"},
        {"REGISTRYCOUNT: 1\nNAME: " + longName + "\n", "2:1",
         "NAME: is 300 bytes long; at most 259 fit"},
        {"FILECOUNT: 1\nSOURCE: a\nDEST: c:\\game\\b.dll\n", "3:1",
         "DEST: holds a \":\" (a drive or a stream): only plain relative paths are allowed"},
        {"FILECOUNT: 1\nSOURCE: a\nDEST: \\b.dll\n", "3:1",
         "DEST: starts with a separator: only relative paths are allowed"},
        {"FILECOUNT: 1\nSOURCE: a\nDEST: data\\nul.dat\n", "3:1",
         "DEST: names a device (CON, NUL, COM1, ...)"},
        {"FILECOUNT: 1\nFILE: 0\nDEST: b\n", "3:1", "FILE: 0 has a DEST: but no SOURCE:"},
        {"VERSION: 1\nVERSIONS: 2\n", "2:1", "\"VERSIONS:\" is not a keyword"},
        {"REGISTRYCOUNT: 1\nNAME: two words\n", "2:11",
         "\"words\" is not a keyword (a value holds no blanks; a second word is read as a "
         "keyword)"},
        {"FILECOUNT: 1\nSOURCE: caf\xE9.txt\nDEST: b\n", "2:13",
         "\".txt\" is not a keyword; the byte 0xE9 before it ends a value, which holds printable "
         "ASCII only"},
        {"FILECOUNT: 1\nFILE: 0\nSOURCE: a\nDEST: b\nPATCH: yes\n", "5:8",
         "\"yes\" is not a keyword (PATCH: before it takes a number)"},
    };
    for (const FaultCase& c : cases) {
        writeControl(c.text);
        const ToolRun run = runTl2arc({"check-control", path("patch")});
        EXPECT_EQ(run.exitCode, 1) << c.text;
        // The whole stream is compared, so a fault gives exactly one line: not even the warning
        // about the absent patcher.exe follows. Several cases also lack a VERSION: and still
        // report their own fault, so the parser's refusal comes before that requirement.
        EXPECT_EQ(run.err, "tl2arc: " + controlFile() + ":" + c.where + ": " + c.reason + "\n");
    }
}

TEST_F(CheckControlTest, RefusesWhatTheLoaderRefuses) {
    // What is absent has no place of its own, so the message points behind the end of the text:
    // one line closed by a line break gives 2:1.
    writeControl("LANGUAGE: deu\n");
    ToolRun run = runTl2arc({"check-control", path("patch")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err,
              "tl2arc: " + controlFile() + ":2:1: no VERSION:, which the patcher requires\n");

    // The line breaks only pad the file: 11 bytes for the VERSION: line and 16384 more make 16395,
    // over the size limit that the message names.
    writeControl("VERSION: 1\n" + std::string(16384, '\n'));
    run = runTl2arc({"check-control", path("patch")});
    EXPECT_TRUE(failedNaming(run, controlFile()));
    EXPECT_NE(run.err.find("under 16384"), std::string::npos) << run.err;

    // A folder without a patch.dat fails too, and the message names the file that was looked for.
    fs::remove(controlFile());
    EXPECT_TRUE(failedNaming(runTl2arc({"check-control", path("patch")}), controlFile()));
}

TEST_F(CheckControlTest, ChecksSourcesAndPatchArchivesAndShowsThePlan) {
    // FILECOUNT: 5 gives the entries 0 to 4, but the text describes only 1 to 4. Entry 0 has
    // neither source nor destination, which is no problem, and it gets no line in the plan below.
    writeControl(
        "VERSION: 2.0.3\nLANGUAGE: deu\nTITLE: Update\n"
        "FILECOUNT: 5\nREGISTRYCOUNT: 2\n"
        "FILE: 1\nSOURCE: files\\readme.txt\nDEST: readme.txt\n"
        "FILE: 2\nSOURCE: files\\world.dat\nDEST: data\\world.dat\nPATCH: 1\n"
        "FILE: 3\nSOURCE: files\\gone.txt\nDEST: gone.txt\n"
        "FILE: 4\nSOURCE: files\\packed.dat\nDEST: packed.dat\nPATCH: 1\n"
        "REGISTRY: 0\nNAME: Version\nVALUE: 2.0.3\n"
        "REGISTRY: 1\nNAME: maps\nVALUE: data\\maps\nPATH: 1\n");
    fs::create_directories(path("patch/files"));
    writeText(path("patch/files/readme.txt"), "read me");
    ArchiveBuilder()
        .add("a", 1, 0, "aaaa")
        .add("b", 1, 0x0407, "bb")
        .writeTo(path("patch/files/world.dat"));
    // The index record is added without any payload; the expected message rests on the compression
    // the record states.
    IndexRecord packed = makeRecord("packed", 1, 0);
    packed.compression = 9;
    packed.dataOffset = 64;
    ArchiveBuilder().addRecord(packed).writeTo(path("patch/files/packed.dat"));

    ToolRun run = runTl2arc({"check-control", path("patch")});
    EXPECT_EQ(run.exitCode, 1);
    // The tool names a file on disk with this system's separators but quotes SOURCE: as the
    // control file spells it. The expected text therefore needs both the localPath form and the
    // one with backslashes.
    const std::string gone = tl2arc::localPath(path("patch"), "files\\gone.txt").string();
    const std::string packedFile = tl2arc::localPath(path("patch"), "files\\packed.dat").string();
    // Problems come first, in entry order, then the warning, then the verdict. The absent
    // patcher.exe is only a warning, so the verdict counts 2 problems: the missing file and the
    // packed entry.
    EXPECT_EQ(run.err,
              "tl2arc: " + gone +
                  ": is missing (SOURCE: files\\gone.txt)\n"
                  "tl2arc: " +
                  packedFile +
                  ": entry packed of type 1 and language 0x0000 is stored with compression 9, "
                  "which a merge cannot copy\n"
                  "tl2arc: warning: " +
                  path("patch") +
                  ": no patcher.exe in the folder; players start the patch with it (make-patch "
                  "--patcher copies it in)\n"
                  "tl2arc: " +
                  controlFile() + ": the patch would fail (2 problems)\n");
    // The plan is printed in full although the check fails. The file that is not there is marked
    // missing, while packed.dat still appears as a merge, because its index can be read and
    // counted.
    EXPECT_EQ(run.out, controlFile() +
                           ": version 2.0.3, language deu, title \"Update\"\n"
                           "  FILE: 1   copy   files\\readme.txt over readme.txt (7 bytes)\n"
                           "  FILE: 2   merge  files\\world.dat into data\\world.dat (2 entries)\n"
                           "  FILE: 3   missing files\\gone.txt\n"
                           "  FILE: 4   merge  files\\packed.dat into packed.dat (1 entry)\n"
                           "  REGISTRY: 0   set    Version = 2.0.3\n"
                           "  REGISTRY: 1   set    maps = INSTALLATION\\data\\maps\n"
                           "  no checksum lines: the patcher cannot tell a damaged file\n");

    // An empty file counts as present, which settles the first problem; packed.dat alone keeps the
    // exit code at 1 in the next run.
    writeText(path("patch/files/gone.txt"), "");
    fs::remove(path("patch/files/packed.dat"));
    writeText(path("patch/files/packed.dat"), "not an archive");
    run = runTl2arc({"check-control", path("patch")});
    EXPECT_EQ(run.exitCode, 1);
    // Only the start of the message is pinned; what follows the colon is the reason why the file
    // does not open as an archive.
    EXPECT_NE(run.err.find(packedFile + ": cannot be merged: "), std::string::npos) << run.err;

    ArchiveBuilder().writeTo(path("patch/files/packed.dat"));
    // Two bytes are enough here: the expected silence shows that the warning goes by whether the
    // file is there.
    writeText(path("patch/patcher.exe"), "MZ");
    run = runTl2arc({"check-control", path("patch")});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
}

// One way in which a payload and its checksum line can disagree, or in which the line itself
// cannot be read.
struct DamageCase {
    const char* what;
    std::string payload;   // what files\\intro.bik holds
    std::string recorded;  // the checksum line for it
    std::string problem;   // on standard error, after the file or line
};

TEST_F(CheckControlTest, SaysWhichFilesMatchTheirChecksumLines) {
    // printf 'intro video' | xxhsum -H3
    const std::string intact = "intro video";
    // The stem of a checksum line: the source as SOURCE: spells it, the size in bytes and the kind
    // of checksum. Each case adds the hex digits.
    const std::string line = "//@tl2-checksum files\\intro.bik 11 xxh3-64:";
    const std::string checksum = "e65cde36646223c0";
    const std::string control =
        "VERSION: 2.0.3\nFILECOUNT: 1\nFILE: 0\nSOURCE: files\\intro.bik\nDEST: intro.bik\n";
    const std::string payload = tl2arc::localPath(path("patch"), "files\\intro.bik").string();
    // "intro vi" is 8 bytes instead of 11, so the size gives it away. "intro viDeo" keeps the 11
    // bytes, so only the checksum can tell. The malformed line loses its first digit and has 15
    // instead of 16.
    const DamageCase cases[] = {
        {"cut short", "intro vi", line + checksum, payload + ": is 8 bytes; patch.dat records 11"},
        {"a byte changed", "intro viDeo", line + checksum, payload + ": has the checksum "},
        {"a malformed line", intact, line + checksum.substr(1),
         controlFile() + ":6: a malformed checksum line"},
    };
    fs::create_directories(path("patch/files"));
    // The intact file comes first: it shows that the line itself is right, so that the failures
    // below come from the damage alone.
    writeText(path("patch/files/intro.bik"), intact);
    writeControl(control + line + checksum + "\n");
    ToolRun run = runTl2arc({"check-control", path("patch")});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("  CHECKSUM: files\\intro.bik matches (11 bytes)\n"), std::string::npos)
        << run.out;

    for (const DamageCase& c : cases) {
        writeText(path("patch/files/intro.bik"), c.payload);
        writeControl(control + c.recorded + "\n");
        run = runTl2arc({"check-control", path("patch")});
        EXPECT_EQ(run.exitCode, 1) << c.what;
        // Position 0 demands that the problem opens the error stream. It is a prefix only, since
        // the checksum case leaves out the digits that follow.
        EXPECT_EQ(run.err.find("tl2arc: " + c.problem), 0u) << c.what << ": " << run.err;
        // A malformed line leads to the same verdict as a damaged file, not to an unchecked one.
        EXPECT_NE(run.err.find("the patcher refuses the patch as damaged"), std::string::npos)
            << c.what;
    }

    // Without checksum lines the patch is as good as before, and it says so.
    writeControl(control);
    run = runTl2arc({"check-control", path("patch")});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("no checksum lines"), std::string::npos) << run.out;
}

// On the player's disk the two destinations are one file.
TEST_F(CheckControlTest, RefusesDestinationsThatDifferOnlyByCase) {
    // The two sources have different names, so both can be made even on a disk that ignores case;
    // only the destinations collide.
    const std::string text =
        "VERSION: 2.0.3\nLANGUAGE: deu\nFILECOUNT: 2\n"
        "FILE: 0\nSOURCE: files\\a.txt\nDEST: docs\\MANUAL.txt\n"
        "FILE: 1\nSOURCE: files\\b.txt\nDEST: docs\\manual.txt\n";
    writeControl(text);
    ASSERT_TRUE(provideSources(text));
    // Without it the warning about patcher.exe would stand in the error stream and break the exact
    // comparison below.
    writeText(path("patch/patcher.exe"), "MZ");
    const ToolRun run = runTl2arc({"check-control", path("patch")});
    EXPECT_EQ(run.exitCode, 1);
    // Two clashing entries make one problem, and the message gives both spellings as the control
    // file has them.
    EXPECT_EQ(run.err, "tl2arc: " + controlFile() +
                           ": DEST: docs\\MANUAL.txt and DEST: docs\\manual.txt differ only by "
                           "case, one file on the player's disk\n"
                           "tl2arc: " +
                           controlFile() + ": the patch would fail (1 problem)\n");
}

}  // namespace
}  // namespace tl2::test
