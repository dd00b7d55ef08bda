// tl2arc as a patch author types it in a shell: one table of command lines,
// run in order in one folder (the current directory), each with its exit
// code, the part of its output that matters, and the files afterwards:
// missing, unchanged by the command, or holding given bytes (and a given
// modification time). The commands
// that would damage a file when mistyped come first.
#include <gtest/gtest.h>
#include <tl2/platform/file.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "archive_builder.h"
#include "file_time.h"
#include "tool_fixture.h"

namespace tl2::test {
namespace {

namespace fs = std::filesystem;

// What a step expects of one file once its command has ended.
enum class State { absent, unchanged, holds };

// Paths are relative to the current folder, which SetUp moves into the test's own directory. The
// bytes and the time are looked at only for State::holds.
struct FileAfter {
    std::string path;
    State state;
    std::string bytes;
    std::optional<std::string> time = std::nullopt;  // as list shows timestamps
};

FileAfter absent(const std::string& path) {
    return {path, State::absent, ""};
}
FileAfter unchanged(const std::string& path) {
    return {path, State::unchanged, ""};
}
FileAfter holds(const std::string& path, const std::string& bytes) {
    return {path, State::holds, bytes};
}
// Like holds, but the modification time has to match too, written as list prints it.
FileAfter holdsDated(const std::string& path, const std::string& bytes, const std::string& time) {
    return {path, State::holds, bytes, time};
}

// One command and what it has to leave behind. A step checks a single piece of text, so a command
// with two messages worth checking is run in two steps. Files that are not listed are not checked.
struct Step {
    std::vector<std::string> args;
    int exitCode;
    std::string says;  // in standard output or standard error
    std::vector<FileAfter> files;
    std::optional<std::string> input = std::nullopt;  // standard input
};

// Gives no value for a missing path or a folder, which keeps a missing file distinct from an empty
// one.
std::optional<std::string> bytesOf(const std::string& path) {
    if (!fs::is_regular_file(path)) return std::nullopt;
    const Bytes bytes = readFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

void writeText(const std::string& path, const std::string& text) {
    // A plain name such as a.bin has an empty parent path; "." takes its place so that
    // create_directories gets a folder that exists.
    fs::create_directories(fs::path(path).parent_path().empty() ? "."
                                                                : fs::path(path).parent_path());
    writeFileBytes(path, Bytes(text.begin(), text.end()));
}

// Only for the trace of a failing step: arguments are joined without quotes, so "my map" looks
// like two words.
std::string commandLine(const std::vector<std::string>& args) {
    std::string line = "tl2arc";
    for (const std::string& arg : args) line += " " + arg;
    return line;
}

class ToolSessionTest : public ToolTest {
protected:
    // The current folder belongs to the whole process, so the old one is remembered here and put
    // back in TearDown, before the fixture's members are destroyed. The tests type relative paths
    // as a user would, and everything they create lands in the test's directory.
    void SetUp() override {
        before_ = fs::current_path();
        fs::current_path(directory.path());
        writeText("a.bin", "aaa");
        writeText("readme.txt", "hello\n");
        writeText("dup/a/x.txt", "first");
        writeText("dup/b/x.txt", "second");
        writeText("world/maps/forest.map", "the forest");
        writeText("world/sky.txt", "the sky");
        writeText("world/deep/er/x.bin", std::string(70000, 'x'));
        // The name has 22 bytes, over the 16 an entry name can hold. It sits in a folder of its
        // own so that the other folders can be packed whole.
        writeText("long/sixteen-bytes-and-more", "too long a name");
    }
    void TearDown() override { fs::current_path(before_); }

    // Steps share one folder and build on each other: an archive made by one is the input of the
    // next, so their order matters. The checks do not stop the test, so one failing step may bring
    // failures in later ones; the first trace is the one to read.
    void run(const std::vector<Step>& steps) {
        for (const Step& step : steps) {
            SCOPED_TRACE(commandLine(step.args));
            // Taken anew before each command, so "unchanged" compares with the moment before that
            // command and not with the start of the session.
            std::map<std::string, std::optional<std::string>> earlier;
            for (const FileAfter& file : step.files) earlier[file.path] = bytesOf(file.path);
            // The terminal flag is false, so neither header lines nor progress bars mix with the
            // text looked for.
            const ToolRun run = runTl2arc(step.args, false, step.input);
            EXPECT_EQ(run.exitCode, step.exitCode) << run.out << run.err;
            EXPECT_NE((run.out + run.err).find(step.says), std::string::npos) << run.out << run.err;
            for (const FileAfter& file : step.files) expectFile(file, earlier[file.path]);
        }
    }

private:
    static void expectFile(const FileAfter& file, const std::optional<std::string>& earlier) {
        const std::optional<std::string> now = bytesOf(file.path);
        switch (file.state) {
            case State::absent:
                // Asks the file system rather than using the bytes read, because a folder of that
                // name must fail the check as well and bytesOf gives no value for one.
                EXPECT_FALSE(fs::exists(file.path)) << file.path;
                break;
            case State::unchanged:
                // Without this a file missing both before and after would compare equal and pass
                // as unchanged.
                EXPECT_TRUE(earlier.has_value()) << file.path << " was not there before";
                EXPECT_EQ(now, earlier) << file.path;
                break;
            case State::holds:
                // A missing file has no value and so differs from any expected bytes, even from
                // none.
                EXPECT_EQ(now, file.bytes) << file.path;
                if (file.time) expectTime(file.path, *file.time);
                break;
        }
    }

    // Both times are compared as text with seven decimals, so a difference of a single
    // 100-nanosecond tick shows.
    static void expectTime(const std::string& path, const std::string& time) {
        std::uint64_t modified = 0;
        ASSERT_TRUE(tl2::platform::modificationTime(path.c_str(), &modified)) << path;
        EXPECT_EQ(tl2arc::fileTimeToText(modified), time) << path;
    }

    fs::path before_;
};

TEST_F(ToolSessionTest, CreateNeverDamagesTheArchiveThereOrDropsAnInput) {
    // The first step makes a good keep.dat, and the failing ones then have to leave its bytes
    // alone and no .partial file behind. Files given singly lose their folder in the entry name,
    // so dup/a/x.txt and dup/b/x.txt both become x.txt and collide. "./keep.dat" checks that the
    // archive is recognised under another spelling of its path.
    run({
        {{"create", "keep.dat", "a.bin"}, 0, "", {}},
        {{"create", "keep.dat", "nothere.bin"},
         1,
         "tl2arc: nothere.bin: no such file or folder\n",
         {unchanged("keep.dat"), absent("keep.dat.partial")}},
        {{"create", "d.dat", "dup/a/x.txt", "dup/b/x.txt"},
         1,
         "tl2arc: dup/b/x.txt: becomes the same entry x.txt of type 0 and language 0x0000 as "
         "dup/a/x.txt",
         {absent("d.dat"), absent("d.dat.partial")}},
        {{"create", "keep.dat", "keep.dat"},
         1,
         "tl2arc: keep.dat: is the archive being created",
         {unchanged("keep.dat")}},
        {{"create", "keep.dat", "./keep.dat", "a.bin"},
         1,
         "tl2arc: ./keep.dat: is the archive being created",
         {unchanged("keep.dat")}},
        {{"create", "-", "a.bin"}, 1, "tl2arc: -: an archive is read and written in place", {}},
        {{"create", "dup", "a.bin"},
         1,
         "tl2arc: dup: is a folder; the archive is a file, such as ",
         {unchanged("dup/a/x.txt"), absent("dup.partial")}},
    });
    // The step that creates "-" lists no files, so this looks for a stray file of that name.
    EXPECT_FALSE(fs::exists("-"));
}

TEST_F(ToolSessionTest, MergeRefusesWhatThePatcherRefusesAndNamesTheReason) {
    // Opens for reading, so the revision check passes; the edit open refuses.
    ArchiveBuilder()
        .add("b", 0, 0, "bb")
        .add("a", 0, 0, "aa")
        .keepIndexOrder()
        .writeTo("unsorted.dat");
    // A sound header over an index that no open takes: only the merge reads it.
    IndexRecord farRun = makeRecord("far", 0, 0);
    // The run covers 1000 to 1003 while the archive has no data, which makes its data region the
    // empty range [64, 64).
    farRun.size = 3;
    farRun.dataOffset = 1000;
    ArchiveBuilder farPatch;
    // Equal to the revision of rev5.dat, so the revision check cannot be what refuses this patch.
    farPatch.header().revision = 5;
    farPatch.addRecord(farRun).writeTo("farrun.dat");
    // The refusals come first and leave rev5.dat as it was. Then same5.dat, which brings x.txt, is
    // merged into rev5.dat, and rev5.dat into rev6.dat with --allow-older. That is why rev6.dat
    // lists x.txt at the end, and its revision has gone down from 6 to 5, the patch's own.
    run({
        {{"create", "rev5.dat", "a.bin"}, 0, "", {}},
        {{"set", "rev5.dat", "--revision", "5"}, 0, "", {}},
        {{"create", "rev6.dat", "readme.txt"}, 0, "", {}},
        {{"set", "rev6.dat", "--revision", "6"}, 0, "", {}},
        {{"create", "same5.dat", "dup/a/x.txt"}, 0, "", {}},
        {{"set", "same5.dat", "--revision", "5"}, 0, "", {}},
        {{"merge", "rev6.dat", "rev5.dat"},
         1,
         "tl2arc: rev5.dat: the patch archive's revision 5 is below the installed archive's "
         "revision 6 (rev6.dat)",
         {unchanged("rev6.dat"), unchanged("rev5.dat")}},
        {{"merge", "rev5.dat", "rev5.dat"},
         1,
         "tl2arc: rev5.dat: is the same file as the installed archive rev5.dat",
         {unchanged("rev5.dat")}},
        {{"merge", "rev5.dat", "./rev5.dat"},
         1,
         "tl2arc: ./rev5.dat: is the same file as the installed archive rev5.dat",
         {unchanged("rev5.dat")}},
        {{"merge", "rev5.dat", "readme.txt"},
         1,
         "tl2arc: readme.txt: not an archive: 6 bytes, shorter than an archive's 64-byte header",
         {unchanged("rev5.dat"), unchanged("readme.txt")}},
        {{"merge", "rev5.dat", "dup"}, 1, "tl2arc: dup: ", {unchanged("rev5.dat")}},
        {{"merge", "rev5.dat", "farrun.dat"},
         1,
         "tl2arc: farrun.dat: cannot open the patch archive: not a sound archive: record 0 (far "
         "type 0 language 0x0000): its data run of 3 bytes at 1000 lies outside the data region "
         "[64, 64)",
         {unchanged("rev5.dat"), unchanged("farrun.dat")}},
        {{"merge", "rev5.dat", "nothere.dat"},
         1,
         "tl2arc: nothere.dat: no such file",
         {unchanged("rev5.dat")}},
        {{"merge", "unsorted.dat", "rev5.dat"},
         1,
         "tl2arc: unsorted.dat: cannot open the installed archive for editing: not a sound "
         "archive: record 1 (a type 0 language 0x0000) is out of index order after record 0",
         {unchanged("unsorted.dat"), unchanged("rev5.dat")}},
        // Equal revisions pass, as in the patcher.
        {{"merge", "rev5.dat", "same5.dat"}, 0, "", {unchanged("same5.dat")}},
        {{"merge", "rev6.dat", "rev5.dat", "--allow-older"}, 0, "", {unchanged("rev5.dat")}},
        {{"list", "rev6.dat"}, 0, "x.txt", {}},
        {{"info", "rev6.dat"}, 0, "revision:       5", {}},
    });
}

TEST_F(ToolSessionTest, FoldersGoInAndComeBackOutWithTheirNames) {
    // World holds three files, and adding "sky" with type 2 and language deu makes four entries.
    // Extracted to keyed and packed again, the count has to stay at 4: a fifth record would be the
    // manifest taken in as an entry. The key of sky and revision 4 come back only through that
    // manifest, as file names alone do not carry them.
    run({
        {{"create", "world.dat", "world/"}, 0, "", {}},
        {{"list", "world.dat"}, 0, "deep/er/x.bin", {}},
        {{"list", "world.dat"}, 0, "maps/forest.map", {}},
        {{"extract", "world.dat", "out"},
         0,
         "",
         {holds("out/maps/forest.map", "the forest"), holds("out/sky.txt", "the sky"),
          holds("out/deep/er/x.bin", std::string(70000, 'x'))}},
        {{"create", "again.dat", "--manifest", "out/manifest.json"}, 0, "", {}},
        {{"extract", "again.dat", "back"},
         0,
         "",
         {holds("back/maps/forest.map", "the forest"), holds("back/sky.txt", "the sky")}},
        // The manifest that extract left in a folder gives its entries their
        // keys, and is no entry itself.
        {{"add", "world.dat", "world/sky.txt", "--name", "sky", "--type", "2", "--lang", "deu"},
         0,
         "",
         {}},
        {{"set", "world.dat", "--revision", "4"}, 0, "", {}},
        {{"extract", "world.dat", "keyed"}, 0, "", {holds("keyed/sky", "the sky")}},
        {{"create", "keyed.dat", "keyed"}, 0, "", {}},
        {{"info", "keyed.dat"}, 0, "revision:       4", {}},
        {{"info", "keyed.dat"}, 0, "records:        4", {}},
        {{"list", "keyed.dat"}, 0, "sky                        2  0x0407", {}},
        {{"create", "long.dat", "long"},
         1,
         // A folder's files are named with the system's separator: a backslash on Windows.
         "sixteen-bytes-and-more: its entry name sixteen-bytes-and-more is 22 bytes, longer than "
         "an entry name can be (16 bytes)",
         {absent("long.dat")}},
        {{"create", "world/inside.dat", "world"}, 0, "", {}},
        // The archive is not taken into itself, as tar passes it over.
        {{"create", "world/inside.dat", "world"}, 0, "", {}},
        {{"list", "world/inside.dat"}, 0, "sky.txt", {}},
    });
    // A step can only ask that a text appears; that inside.dat is not among its own entries has to
    // be checked apart.
    EXPECT_EQ(runTl2arc({"list", "world/inside.dat"}).out.find("inside.dat"), std::string::npos);
}

TEST_F(ToolSessionTest, ExtractPicksEntriesByNameOrGlobAndDashIsStandardOutput) {
    // Four entries are there when "-" is refused for more than one: three from world and "my map";
    // "piped" is added only afterwards. An entry with a space can be picked as it is or with the
    // %20 escape. Piped input needs --name: add without it is a usage error with exit code 2,
    // while create from "-" fails with 1, and neither reads the input into an archive.
    run({
        {{"create", "world.dat", "world"}, 0, "", {}},
        {{"extract", "world.dat", "part", "maps/*", "sky.txt"},
         0,
         "",
         {holds("part/maps/forest.map", "the forest"), holds("part/sky.txt", "the sky"),
          absent("part/deep")}},
        {{"add", "world.dat", "a.bin", "--name", "my map"}, 0, "", {}},
        {{"extract", "world.dat", "spaced", "my map"}, 0, "", {holds("spaced/my map", "aaa")}},
        {{"extract", "world.dat", "escaped", "my%20map"}, 0, "", {holds("escaped/my map", "aaa")}},
        {{"extract", "world.dat", "none", "nomatch*"},
         1,
         "tl2arc: world.dat: no entry matches nomatch*",
         {absent("none")}},
        {{"extract", "world.dat", "-", "sky.txt"}, 0, "the sky", {absent("-")}},
        {{"extract", "world.dat", "-"},
         1,
         "tl2arc: world.dat: - writes one entry to standard output, and 4 are picked",
         {absent("-")}},
        {{"add", "world.dat", "-", "--name", "piped", "--type", "3"},
         0,
         "",
         {absent("-")},
         "bytes from a pipe"},
        {{"list", "world.dat"}, 0, "piped                      3", {}},
        {{"extract", "world.dat", "-", "piped"}, 0, "bytes from a pipe", {}},
        {{"add", "world.dat", "-"},
         2,
         "tl2arc: add: standard input (-) has no file name",
         {unchanged("world.dat"), absent("-")},
         "ignored"},
        {{"create", "stdin.dat", "-"},
         1,
         "tl2arc: -: standard input has no file name to name an entry",
         {absent("stdin.dat"), absent("-")}},
        {{"list", "-"}, 1, "tl2arc: -: an archive is read and written in place", {}},
    });
}

// As tar and unzip: into the current folder without one, each file with
// its entry's time, and a file already there replaced.
TEST_F(ToolSessionTest, ExtractWritesIntoTheCurrentFolderWithoutOneAndGivesEachFileItsTime) {
    // The manifest separates entry name and file: the entry maps/forest.map is read from
    // forest.map beside the manifest. The second timestamp is the last tick of 1999, so any
    // rounding up would move it into the next year.
    writeText("dated/manifest.json",
              R"({"entries": [)"
              R"({"name": "maps/forest.map", "type": 0, "language": "0x0000",)"
              R"( "timestamp": "2024-05-01T08:00:00.1234567Z", "file": "forest.map"},)"
              R"({"name": "sky.txt", "type": 0, "language": "0x0000",)"
              R"( "timestamp": "1999-12-31T23:59:59.9999999Z", "file": "sky.txt"}]})");
    writeText("dated/forest.map", "the forest");
    writeText("dated/sky.txt", "the sky");
    const std::string forestTime = "2024-05-01T08:00:00.1234567Z";
    const std::string skyTime = "1999-12-31T23:59:59.9999999Z";
    run({
        {{"create", "dated.dat", "--manifest", "dated/manifest.json"}, 0, "", {}},
        {{"add", "dated.dat", "a.bin", "--name", "../up"}, 0, "", {}},
        {{"extract", "dated.dat", ".", "maps/*"},
         0,
         "",
         {holdsDated("maps/forest.map", "the forest", forestTime), absent("sky.txt")}},
        {{"extract", "dated.dat", "out"},
         0,
         "",
         {holdsDated("out/maps/forest.map", "the forest", forestTime),
          holdsDated("out/sky.txt", "the sky", skyTime)}},
    });
    // Written between the two sessions because the first one requires that there is no sky.txt.
    // The next extraction has to replace both these bytes and the new file's time.
    writeText("sky.txt", "older bytes");
    // The entry "../up" must not be written above the target folder: its first dot and its slash
    // are escaped and type and language appended, which gives %2E.%2Fup.0.0000. The manifest keeps
    // the real name, so the archive made from it lists ../up again.
    run({
        {{"extract", "dated.dat"},
         0,
         "",
         {holdsDated("maps/forest.map", "the forest", forestTime),
          holdsDated("sky.txt", "the sky", skyTime), holds("%2E.%2Fup.0.0000", "aaa"),
          absent("../up"), unchanged("a.bin")}},
        // The manifest is in the current folder, its paths relative to it.
        {{"create", "again.dat", "--manifest", "manifest.json"}, 0, "", {}},
        {{"list", "again.dat"},
         0,
         "sky.txt                    0  0x0000           7  " + skyTime,
         {}},
        {{"list", "again.dat"}, 0, "../up", {}},
    });
}

// The file systems take no time from 2^63 on: such an entry is written whole
// all the same.
TEST_F(ToolSessionTest, ExtractWarnsOfAnEntryTimeTheFileCannotTake) {
    IndexRecord far = makeRecord("far", 0, 0);
    far.dataOffset = 64;
    // One past the largest time that fits a signed 64-bit count.
    far.timestamp = std::uint64_t{1} << 63;
    ArchiveBuilder().addRecord(far).writeTo("far.dat");
    // The failure to set the time is a warning, so the exit code stays 0 and the file, empty here,
    // is kept. The second run shows that -q does not silence warnings.
    run({
        {{"extract", "far.dat", "later"},
         0,
         "far: cannot give it its entry's time 30828-09-14T02:48:05.4775808Z; it keeps the time "
         "it was written\n",
         {holds("later/far", "")}},
        {{"-q", "extract", "far.dat", "later"}, 0, "tl2arc: warning: ", {holds("later/far", "")}},
    });
}

// An archive holds no folders, so a folder without files adds nothing; it
// is named as typed, and the command goes on.
TEST_F(ToolSessionTest, AnEmptyFolderIsNamedInAWarning) {
    fs::create_directories("empty");
    // A folder whose only content is another folder has to count as empty too.
    fs::create_directories("hollow/deeper");
    const std::string warning =
        ": no files in the folder; an archive holds no folders, so it "
        "adds no entry\n";
    // The record count is traced through the steps: the first create gives 0, the second replaces
    // the archive with one holding a.bin, the add brings readme.txt beside the empty folder, and
    // the quiet add of another empty folder leaves it at 2. The warning repeats the argument as
    // typed, so "empty/" keeps its slash.
    run({
        {{"create", "e.dat", "empty"}, 0, "tl2arc: warning: empty" + warning, {}},
        {{"info", "e.dat"}, 0, "records:        0", {}},
        {{"create", "e.dat", "a.bin", "empty/"}, 0, "tl2arc: warning: empty/" + warning, {}},
        {{"add", "e.dat", "hollow", "readme.txt"}, 0, "tl2arc: warning: hollow" + warning, {}},
        {{"-q", "add", "e.dat", "empty"}, 0, "tl2arc: warning: empty" + warning, {}},
        {{"list", "e.dat"}, 0, "readme.txt", {}},
        {{"info", "e.dat"}, 0, "records:        2", {}},
    });
}

TEST_F(ToolSessionTest, DashIsRefusedWhereNoStreamCanStandAndNeverBecomesAFile) {
    const std::string refused = "cannot be standard input or output";
    // Exit code 1, not 2: "-" is accepted as an argument and refused by the command that would use
    // it as a folder, manifest or archive. Each kind has its own wording in front of the shared
    // reason.
    run({
        {{"make-patch", "dup", "world", "-", "--version", "2.0.3", "--language", "deu"},
         1,
         "tl2arc: -: a folder " + refused,
         {absent("-")}},
        {{"check-control", "-"}, 1, "tl2arc: -: a patch folder or its patch.dat " + refused, {}},
        {{"create", "m.dat", "--manifest", "-"},
         1,
         "tl2arc: -: a manifest",
         {absent("m.dat"), absent("-")}},
        {{"compact", "-"}, 1, "tl2arc: -: an archive is read and written in place", {}},
        {{"verify", "-"}, 1, "tl2arc: -: an archive is read and written in place", {}},
        {{"merge", "-", "a.bin"}, 1, "tl2arc: -: an archive is read and written in place", {}},
    });
    EXPECT_FALSE(fs::exists("-"));
}

TEST_F(ToolSessionTest, AddTakesSeveralFilesAndFoldersNamedAsCreateNamesThem) {
    // The first add creates new.dat, which did not exist. A folder's files keep their path below
    // it (a/x.txt and b/x.txt), while files given singly keep only their last part and so collide.
    // The failing adds change nothing, not even when a good a.bin comes before the missing file:
    // the inputs are settled before the archive is touched.
    run({
        {{"add", "new.dat", "a.bin", "readme.txt", "dup"}, 0, "", {absent("new.dat.partial")}},
        {{"extract", "new.dat", "out"},
         0,
         "",
         {holds("out/a.bin", "aaa"), holds("out/readme.txt", "hello\n"),
          holds("out/a/x.txt", "first"), holds("out/b/x.txt", "second")}},
        {{"add", "new.dat", "world/sky.txt", "--lang", "0x0407"}, 0, "", {}},
        {{"list", "new.dat"}, 0, "sky.txt                    0  0x0407", {}},
        {{"add", "new.dat", "dup/a/x.txt", "dup/b/x.txt"},
         1,
         "tl2arc: dup/b/x.txt: becomes the same entry x.txt of type 0 and language 0x0000 as "
         "dup/a/x.txt",
         {unchanged("new.dat")}},
        {{"add", "new.dat", "new.dat"},
         1,
         "tl2arc: new.dat: is the archive itself",
         {unchanged("new.dat")}},
        {{"add", "new.dat", "a.bin", "readme.txt", "--name", "one"},
         2,
         "tl2arc: add: --name names one entry",
         {unchanged("new.dat")}},
        {{"add", "new.dat", "a.bin", "nothere.bin"},
         1,
         "tl2arc: nothere.bin: no such file or folder",
         {unchanged("new.dat")}},
    });
}

TEST_F(ToolSessionTest, TheCommandLineNamesWhatIsWrongInOneStyle) {
    // The archives named in the steps with exit code 2 do not exist; a mistake in the command line
    // has to be reported before anything is opened. In "--lang deu create", the message must be
    // about the option, not about "deu" as an unknown command. Only -q and -v are accepted on
    // either side of the command.
    run({
        {{"--version"}, 0, "tl2arc 1.", {}},
        {{"help", "merge"}, 0, "Usage: tl2arc merge [OPTIONS] INSTALLED PATCH", {}},
        {{"lsit", "a.dat"}, 2, "tl2arc: unknown command \"lsit\"; did you mean \"list\"?\n", {}},
        {{"list", "a.dat", "b.dat", "c.dat"},
         2,
         "tl2arc: list: unexpected arguments: b.dat c.dat",
         {}},
        {{"list", "--jsn", "a.dat"}, 2, "tl2arc: list: unknown option --jsn", {}},
        {{"--help-al"}, 2, "tl2arc: unknown option --help-al (did you mean --help-all?)\n", {}},
        // A command's option before the command, and its value not taken for one.
        {{"--lang", "deu", "create", "l.dat", "a.bin"},
         2,
         "tl2arc: unknown option --lang (before the command; it goes after it)\n",
         {absent("l.dat")}},
        {{"--json", "list", "a.dat"},
         2,
         "tl2arc: list: unknown option --json (before the command; it goes after it)\n",
         {}},
        {{"-q", "create", "q.dat", "a.bin"}, 0, "", {}},
        {{"verify", "q.dat", "--quiet"}, 0, "", {}},
        {{"verify", "q.dat"}, 0, "q.dat: sound, 1 records", {}},
        // -v lists what create packs and extract writes, as tar -v does.
        {{"-v", "create", "v.dat", "world"}, 0, "maps/forest.map\n", {}},
        {{"extract", "v.dat", "vx", "--verbose"},
         0,
         (fs::path("vx") / "maps" / "forest.map").string() + "\n",
         {holds("vx/maps/forest.map", "the forest")}},
    });
}

TEST_F(ToolSessionTest, ALanguageIsHexWith0xOrANameAndNeverReadTwoWays) {
    // "0407" without 0x is refused on the command line but read as hex in a manifest, with a note
    // that says so.
    writeText("old/manifest.json",
              R"({"entries": [{"name": "a.bin", "type": 0, "language": "0407",)"
              R"( "timestamp": "2024-01-01T00:00:00Z", "file": "../a.bin"}]})");
    writeText("bad/manifest.json",
              R"({"entries": [{"name": "a.bin", "type": 0, "file": "../a.bin"}]})");
    // There is an a.bin in the current folder but none in far, so a path wrongly resolved against
    // the current folder would be found and the step would fail.
    writeText("far/manifest.json",
              R"({"entries": [{"name": "a.bin", "type": 0, "timestamp": "2024-01-01T00:00:00Z",)"
              R"( "file": "a.bin"}]})");
    // Bare digits are refused because they can be read two ways: 1031 is 0x1031 as hex, or 0x0407
    // as decimal (4 * 256 + 7). Likewise 0407 taken as decimal 407 is 0x0197 (256 + 9 * 16 + 7).
    // These are usage errors with exit code 2; a fault inside a manifest gives 1.
    run({
        {{"create", "l.dat", "a.bin", "--lang", "1031"},
         2,
         "tl2arc: create: --lang: \"1031\" could mean 0x1031 as hex or 0x0407 (deu, German) as "
         "decimal 1031",
         {absent("l.dat")}},
        {{"create", "l.dat", "a.bin", "--lang", "0407"},
         2,
         "0x0197 as decimal 407",
         {absent("l.dat")}},
        {{"create", "l.dat", "a.bin", "--lang", "german"},
         2,
         "one of deu, dea, des, enu",
         {absent("l.dat")}},
        {{"create", "l.dat", "a.bin", "--lang", "de-DE"}, 0, "", {}},
        {{"add", "l.dat", "readme.txt", "--language", "deu"}, 0, "", {}},
        {{"list", "l.dat"}, 0, "readme.txt                 0  0x0407", {}},
        {{"list", "--json", "l.dat"}, 0, "\"language\": \"0x0407\"", {}},
        {{"create", "o.dat", "--manifest", "old/manifest.json"},
         0,
         "tl2arc: old/manifest.json: note: 1 language in the older notation of four hex digits "
         "read as hex (the first: \"0407\" as 0x0407, not as decimal 407)",
         {}},
        {{"list", "o.dat"}, 0, "a.bin                      0  0x0407", {}},
        {{"create", "b.dat", "--manifest", "bad/manifest.json"},
         1,
         "tl2arc: bad/manifest.json: entry 0 (a.bin): \"timestamp\" is missing\n",
         {absent("b.dat")}},
        {{"create", "b.dat", "--manifest", "bad"},
         1,
         "tl2arc: bad: is a folder, not a file\n",
         {absent("b.dat")}},
        // Its paths are relative to the manifest's folder, not to the current one.
        {{"create", "b.dat", "--manifest", "far/manifest.json"},
         1,
         "no such file (the \"file\" of entry 0 (a.bin) in far/manifest.json, relative to its "
         "folder)\n",
         {absent("b.dat")}},
    });
}

TEST_F(ToolSessionTest, DiffShowsTheDifferencesAndAnswersAsDiffDoes) {
    // Exit codes follow diff: 0 for equal, 1 for different, 2 for trouble such as a missing file.
    // With -o the differences are the wanted result, so the code is 0 although the same two
    // archives gave 1 before. Both hold a.bin; readme.txt is only in the old one and sky.txt only
    // in the new one, and since a merge cannot remove an entry, readme.txt gets a warning.
    run({
        {{"create", "old.dat", "a.bin", "readme.txt"}, 0, "", {}},
        {{"create", "new.dat", "a.bin", "world/sky.txt"}, 0, "", {}},
        {{"diff", "old.dat", "old.dat"},
         0,
         "old.dat -> old.dat: 0 added, 0 changed, 0 removed, 2 equal; revision 0\n",
         {}},
        {{"diff", "old.dat", "new.dat"},
         1,
         "D  readme.txt of type 0 and language 0x0000, 6 bytes\n"
         "old.dat -> new.dat: 1 added, 0 changed, 1 removed, 1 equal; revision 0\n",
         {absent("patch.dat")}},
        {{"diff", "old.dat", "nothere.dat"}, 2, "tl2arc: nothere.dat: no such file\n", {}},
        {{"diff", "old.dat", "new.dat", "-o", "patch.dat"},
         0,
         "tl2arc: warning: old.dat: entry readme.txt of type 0 and language 0x0000 is not in "
         "new.dat; a merge cannot remove it",
         {}},
        {{"list", "patch.dat"}, 0, "sky.txt", {}},
    });
}

TEST_F(ToolSessionTest, VerifyNamesEachProblemOnceAndRepairRefusesWhatItCannotMend) {
    IndexRecord packed = makeRecord("packed", 1, 0);
    // The structure of the archive is sound and only the compression stands against it. So verify
    // fails with 1, while repair, which looks for an interrupted change, succeeds and leaves the
    // file as it is.
    packed.compression = 9;
    packed.dataOffset = 64;
    ArchiveBuilder().addRecord(packed).writeTo("packed.dat");
    // The same verify runs twice because the problem and the verdict are separate messages.
    run({
        {{"verify", "packed.dat"},
         1,
         "packed.dat: record 0 (packed type 1 language 0x0000) is stored with compression 9, "
         "which a merge cannot copy\n",
         {}},
        {{"verify", "packed.dat"},
         1,
         "tl2arc: packed.dat: sound, but a merge or the game would refuse an entry (1 problem)\n",
         {}},
        {{"verify", "readme.txt"}, 1, "readme.txt: not an archive", {}},
        {{"repair", "readme.txt"},
         1,
         "tl2arc: readme.txt: cannot repair it: no interrupted merge, edit or compaction to "
         "recover, and not an archive",
         {unchanged("readme.txt")}},
        {{"repair", "packed.dat"},
         0,
         "packed.dat: no interrupted merge",
         {unchanged("packed.dat")}},
    });
}

// The format reads the index's whole records and ignores a remainder, so a
// file cut inside a record opens; verify says so and does not call it sound.
TEST_F(ToolSessionTest, VerifyWarnsOfAnIndexThatEndsInAPartOfARecord) {
    ArchiveBuilder whole;
    whole.add("a", 1, 0, "aa").add("b", 1, 0, "bb");
    // Has to be written before the trailing bytes are added, as the next call changes the same
    // builder.
    whole.writeTo("whole.dat");
    whole.addTrailingBytes(std::string(17, 'c')).writeTo("cut.dat");
    // The data ends at 64 + 2 + 2 = 68 and two whole records follow, so the remainder of 17 bytes
    // begins at 196.
    const std::uint64_t cutAt = whole.indexOffset() + 2 * 64;
    // Listing works because the two whole records can be read, but verify exits with 1, and with
    // -q it still prints the warning.
    run({
        {{"verify", "cut.dat"},
         1,
         "cut.dat: warning: the index ends in 17 bytes at offset " + std::to_string(cutAt) +
             " that make no whole 64-byte record; every open reads the whole records and "
             "ignores them (a file cut short?)\n",
         {}},
        {{"verify", "cut.dat"},
         1,
         "tl2arc: cut.dat: 2 whole records sound, but the index ends in a part of another (1 "
         "warning)\n",
         {}},
        {{"-q", "verify", "cut.dat"}, 1, "cut.dat: warning: the index ends in 17 bytes", {}},
        {{"list", "cut.dat"}, 0, "b                          1", {}},
        {{"verify", "whole.dat"}, 0, "whole.dat: sound, 2 records", {}},
    });
}

// Paths that Windows takes as one: refused where a patch would ship both,
// and a rename that changes only the case brought as a copy.
TEST_F(ToolSessionTest, MakePatchAndCheckControlKnowThatWindowsIgnoresCase) {
    // A file only in the old installation: make-patch has to warn that the patch cannot remove it
    // and still succeed.
    writeText("game-a/bin/game.cfg", "cfg");
    writeText("game-a/docs/Manual.txt", "manual");
    writeText("game-b/docs/manual.txt", "manual");
    // Filled only where the block below is compiled; it uses the same table form, so the refusal
    // is checked like any other step.
    std::vector<Step> steps;
#ifndef _WIN32
    // Only a disk that keeps case apart can hold both.
    writeText("game-b/docs/MANUAL.txt", "upper");
    steps.push_back(
        {{"make-patch", "game-a/", "game-b/", "patch/", "--version", "2.0.3", "--language", "deu"},
         1,
         "differs only by case from game-b/docs/MANUAL.txt",
         {absent("patch")}});
    // Runs at once, because the file that causes the clash is deleted next and the later steps
    // need game-b with a single spelling.
    run(steps);
    fs::remove("game-b/docs/MANUAL.txt");
    steps.clear();
#endif
    // Written by hand, as make-patch refuses to produce two destinations that differ only by case.
    // The count and both sources are in order, which leaves the clash as the one error to find.
    writeText("case/patch.dat",
              "VERSION: 2.0.3\nLANGUAGE: deu\nFILECOUNT: 2\n"
              "FILE: 0\nSOURCE: a.bin\nDEST: docs\\MANUAL.txt\n"
              "FILE: 1\nSOURCE: b.bin\nDEST: docs\\manual.txt\n");
    writeText("case/a.bin", "a");
    writeText("case/b.bin", "b");
    // From Manual.txt to manual.txt the content is the same, so only the name's case differs; the
    // file is shipped whole, with its 6 bytes, under the new spelling. The folder made here is
    // then checked in turn, where a missing patcher.exe is only a warning.
    run({
        {{"make-patch", "game-a/", "game-b/", "patch/", "--version", "2.0.3", "--lang", "deu"},
         0,
         "docs\\manual.txt: changed file, 6 bytes, renamed from docs\\Manual.txt (case only)",
         {holds("patch/files/docs/manual.txt", "manual")}},
        {{"make-patch", "game-a/", "game-b/", "again/", "--version", "2.0.3", "--language", "deu"},
         0,
         "game.cfg: not in game-b/; a patch cannot remove files",
         {}},
        {{"check-control", "patch/"},
         0,
         "tl2arc: warning: patch/: no patcher.exe in the folder",
         {}},
        {{"check-control", "case"},
         1,
         "DEST: docs\\MANUAL.txt and DEST: docs\\manual.txt differ only by case",
         {}},
        {{"check-control", "nothere"}, 1, "tl2arc: nothere: no such patch folder or file\n", {}},
    });
}

// The patcher reads only a patch.dat under 16384 bytes, and each file adds
// an entry and a checksum line: some 150 files fill it. A patch folder inside
// an installation would be read into the next patch made from it.
TEST_F(ToolSessionTest, MakePatchRefusesBeforeWritingAPatchThatCannotWork) {
    writeText("game-a/keep.txt", "kept");
    // The same bytes as in game-a, so a patch from game-a to game-b brings one.txt alone, hence "1
    // file" below.
    writeText("game-b/keep.txt", "kept");
    writeText("game-b/one.txt", "one");
    // 200 files are well over the 150 or so that fill the control file, so the limit is passed
    // whatever the exact length of a line.
    for (int file = 0; file < 200; ++file) {
        writeText("game-c/maps/map" + std::to_string(file) + ".bin", std::to_string(file));
    }
    const std::vector<std::string> options = {"--version", "2.0.3", "--language", "deu"};
    // Builds one make-patch command from game-a, so the steps differ only in the new installation
    // and the target folder.
    auto makePatch = [&](const std::string& newFolder, const std::string& out) {
        std::vector<std::string> args = {"make-patch", "game-a", newFolder, out};
        args.insert(args.end(), options.begin(), options.end());
        return args;
    };
    // The refused command runs twice to check the text on both sides of the size, which is left
    // open. "small" is then made as a good patch, so the next refusal can show that its control
    // file and its one.txt survive and that no folder of new files was begun. The last step uses
    // an installation itself as the target, which counts as lying within it.
    run({
        {makePatch("game-c", "patch"),
         1,
         "patch.dat: no patch written: for 200 files it would be ",
         {absent("patch")}},
        {makePatch("game-c", "patch"),
         1,
         " bytes, and the patcher reads only a patch.dat under 16384 bytes; split the patch into "
         "several, each bringing fewer files\n",
         {absent("patch")}},
        {makePatch("game-b", "small"), 0, "small: 1 file in patch.dat", {}},
        // A patch folder made before stays as it was.
        {makePatch("game-c", "small"),
         1,
         "no patch written",
         {unchanged("small/patch.dat"), unchanged("small/files/one.txt"),
          absent("small/files/maps")}},
        {makePatch("game-b", "game-b/patch"),
         1,
         "tl2arc: game-b/patch: lies within the installation game-b; make the patch folder "
         "outside both installations\n",
         {absent("game-b/patch")}},
        {makePatch("game-b", "game-a"),
         1,
         "tl2arc: game-a: lies within the installation game-a;",
         {unchanged("game-a/keep.txt"), absent("game-a/patch.dat")}},
    });
}

}  // namespace
}  // namespace tl2::test
