// tl2arc's commands that read and write entries, end to end on real files:
// create from a folder, extract and create back, add and delete, merge, and
// diff followed by merge.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "archive_builder.h"
#include "tool_fixture.h"

namespace tl2::test {
namespace {

namespace fs = std::filesystem;

// Runs the tl2arc commands on real files and judges them by what they leave behind. A test lays
// out its input with writeText or ArchiveBuilder, starts commands through runTl2arc, and then
// observes an archive in two ways: entriesOf reads its records through list, and contentsOf
// extracts its bytes. The observers are therefore tl2arc commands too, and a fault in list or
// extract can fail a test of merge or diff. Each contentsOf call writes a folder, so calls within
// one test use different folder names.
std::string fileText(const std::string& path) {
    const Bytes bytes = readFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// The names of the files in a folder, without its subfolders' contents.
std::set<std::string> filesIn(const fs::path& folder) {
    std::set<std::string> names;
    // The iterator also yields subfolders themselves, so a folder created by a command would show
    // up as a new name. The set makes the result independent of the order in which the file system
    // lists them.
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

void writeText(const std::string& path, const std::string& text) {
    writeFileBytes(path, Bytes(text.begin(), text.end()));
}

class ToolEntriesTest : public ToolTest {
protected:
    // The records as list --json shows them, without their data offsets.
    nlohmann::json entriesOf(const std::string& archive) {
        const ToolRun run = runTl2arc({"list", "--json", archive});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        nlohmann::json records = nlohmann::json::parse(run.out);
        // Where the bytes lie depends on how an archive was built, so two archives with equal
        // entries may differ in this field alone. Dropping it lets whole records be compared with
        // ==.
        for (auto& record : records) record.erase("dataOffset");
        return records;
    }

    // Every entry's bytes in an extraction of archive, by "NAME.TYPE.LLLL" as
    // its manifest gives them.
    std::map<std::string, std::string> contentsOf(const std::string& archive,
                                                  const std::string& folder) {
        // The extraction writes both the files and the manifest that extractedEntries uses to map
        // them back to entries, so the folder has to come from this run before it is read.
        const ToolRun run = runTl2arc({"extract", archive, path(folder)});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        return extractedEntries(path(folder));
    }
};

TEST_F(ToolEntriesTest, CreateFromAFolderThenExtractAndCreateBackGiveTheSameEntries) {
    fs::create_directory(path("source"));
    writeText(path("source/plain.bin"), "plain bytes");
    writeText(path("source/large.bin"), std::string(70000, 'L'));
    writeText(path("source/empty.bin"), "");
    writeText(path("source/slash.bin"), "a name with a separator");
    // Three entries share plain.bin, so one file may feed several entries. The languages are plain
    // numbers here: 1031 is 0x0407 and 3079 is 0x0C07, as the extracted keys and file names show
    // later, and an entry without the field gets 0. The name with %2F decodes to ../../evil, which
    // tests that an entry name cannot steer where extract writes.
    writeText(path("source/manifest.json"), R"({
        "revision": 7, "flags": 1, "applicationID": "TL2", "baseRevision": 6,
        "entries": [
          {"name": "plain", "type": 1, "language": 1031, "timestamp": "2024-01-02T03:04:05.0000006Z", "file": "plain.bin"},
          {"name": "sixteen-chars-ab", "type": 256, "timestamp": "2023-01-01T00:00:00Z", "file": "large.bin"},
          {"name": "empty", "type": 1, "timestamp": "2022-01-01T00:00:00Z", "file": "empty.bin"},
          {"name": "..%2F..%2Fevil", "type": 1, "timestamp": "2021-01-01T00:00:00Z", "file": "slash.bin"},
          {"name": "CON", "type": 1, "language": 3079, "timestamp": "2021-01-01T00:00:00Z", "file": "plain.bin"},
          {"name": "stored", "type": 5, "compression": 9, "timestamp": "2020-01-01T00:00:00Z", "file": "plain.bin"}
        ]})");

    const ToolRun create =
        runTl2arc({"create", path("first.arc"), "--manifest", path("source/manifest.json")});
    ASSERT_EQ(create.exitCode, 0) << create.err;
    const nlohmann::json first = entriesOf(path("first.arc"));
    ASSERT_EQ(first.size(), 6u);
    // The records come in name order, not in the manifest's order: the name starting with a dot
    // was listed fourth but sorts before CON and the lower-case names, and stored sorts last. The
    // size 23 is the length of the text in slash.bin.
    EXPECT_EQ(first[0]["name"], "../../evil");
    EXPECT_EQ(first[0]["size"], 23);
    EXPECT_EQ(first[5]["name"], "stored");
    EXPECT_EQ(first[5]["compression"], 9);

    // Entries with a compression id come out as the bytes they are stored as.
    const auto extracted = contentsOf(path("first.arc"), "out");
    EXPECT_EQ(extracted.size(), 6u);
    EXPECT_EQ(extracted.at("stored.5.0000"), "plain bytes");
    // "../../evil" extracted into out would climb two folders above it.
    const fs::path climbed = fs::path(path("out")).parent_path().parent_path();
    // Both the bare name and the one with type and language added are looked for, since either
    // could have been the file written.
    EXPECT_FALSE(fs::exists(climbed / "evil"));
    EXPECT_FALSE(fs::exists(climbed / "evil.1.0000"));
    EXPECT_EQ(extracted.at("../../evil.1.0000"), "a name with a separator");
    // On disk the leading dot and the separators are escaped, so the name stays a single component
    // inside out. The same happens to the C of CON, a device name on Windows. The file stored has
    // no type or language in its name, so a key such as stored.5.0000 cannot be assumed to be a
    // file name; the manifest gives the link.
    EXPECT_EQ(fileText(path("out/%2E.%2F..%2Fevil.1.0000")), "a name with a separator");
    EXPECT_EQ(fileText(path("out/stored")), "plain bytes");
    EXPECT_EQ(fileText(path("out/%43ON.1.0C07")), "plain bytes");
    EXPECT_EQ(extracted.at("sixteen-chars-ab.256.0000"), std::string(70000, 'L'));

    // The manifest that extract wrote is the input this time, so it must carry what create needs,
    // including the escaped file names and the compression id.
    const ToolRun back =
        runTl2arc({"create", path("second.arc"), "--manifest", path("out/manifest.json")});
    ASSERT_EQ(back.exitCode, 0) << back.err;
    EXPECT_EQ(entriesOf(path("second.arc")), first);
    EXPECT_EQ(contentsOf(path("second.arc"), "again"), extracted);
    // Equal manifest text goes further than equal records: the header fields and the chosen file
    // names must come out the same on the second pass too.
    EXPECT_EQ(fileText(path("again/manifest.json")), fileText(path("out/manifest.json")));
}

TEST_F(ToolEntriesTest, CreateMakesAnEmptyArchiveOrOneOfFilesAndAddMakesAMissingOne) {
    ASSERT_EQ(runTl2arc({"create", path("empty.arc")}).exitCode, 0);
    EXPECT_EQ(entriesOf(path("empty.arc")).size(), 0u);

    writeText(path("one.bin"), "first");
    writeText(path("two.txt"), std::string(70000, 't'));
    // One --type and one --lang apply to both files, and each entry takes its name from its file,
    // extension included.
    const ToolRun create = runTl2arc({"create", path("files.arc"), path("one.bin"), path("two.txt"),
                                      "--type", "7", "--lang", "0x0407"});
    ASSERT_EQ(create.exitCode, 0) << create.err;
    const nlohmann::json entries = entriesOf(path("files.arc"));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0]["name"], "one.bin");
    EXPECT_EQ(entries[0]["type"], 7);
    EXPECT_EQ(entries[0]["language"], "0x0407");
    const auto contents = contentsOf(path("files.arc"), "x");
    EXPECT_EQ(contents.at("one.bin.7.0407"), "first");
    EXPECT_EQ(contents.at("two.txt.7.0407"), std::string(70000, 't'));

    // This file name is 17 bytes long, one more than an entry name can hold. The error must name
    // the file, and no archive may be left behind.
    writeText(path("seventeen-bytes.x"), "a name too long for an entry");
    EXPECT_TRUE(failedNaming(runTl2arc({"create", path("long.arc"), path("seventeen-bytes.x")}),
                             path("seventeen-bytes.x")));
    EXPECT_FALSE(fs::exists(path("long.arc")));
    // Loose files and a manifest are two ways to say what goes in, and giving both is a usage
    // error, hence exit code 2.
    EXPECT_EQ(runTl2arc({"create", path("both.arc"), path("one.bin"), "--manifest",
                         path("manifest.json")})
                  .exitCode,
              2);

    // No archive exists at this path yet, so add has to create it. The entry is called one instead
    // of one.bin because --name overrides the file name, and the omitted language becomes 0000 in
    // the key.
    const ToolRun add =
        runTl2arc({"add", path("made.arc"), path("one.bin"), "--name", "one", "--type", "1"});
    ASSERT_EQ(add.exitCode, 0) << add.err;
    EXPECT_EQ(contentsOf(path("made.arc"), "y").at("one.1.0000"), "first");
}

TEST_F(ToolEntriesTest, AddReplacesByKeyAndDeleteRemovesExactlyThatKey) {
    ArchiveBuilder().add("keep", 1, 0, "k").writeTo(path("a.arc"));
    writeText(path("one.bin"), "first");
    writeText(path("two.bin"), "second, longer");

    EXPECT_EQ(runTl2arc({"add", path("a.arc"), path("one.bin"), "--name", "new", "--type", "2",
                         "--language", "deu"})
                  .exitCode,
              0);
    // The language was given as deu before and is 0x0407 now. Both are the same value, so name,
    // type and language match and the entry is replaced; were they taken as different keys, the
    // archive would hold three entries instead of two.
    EXPECT_EQ(runTl2arc({"add", path("a.arc"), path("two.bin"), "--name", "new", "--type", "2",
                         "--lang", "0x0407"})
                  .exitCode,
              0);
    nlohmann::json entries = entriesOf(path("a.arc"));
    ASSERT_EQ(entries.size(), 2u);
    // 14 is the length of the second text; index 1 is new because keep sorts first.
    EXPECT_EQ(entries[1]["size"], 14);
    EXPECT_EQ(contentsOf(path("a.arc"), "x").at("new.2.0407"), "second, longer");

    // Swiss German is a different language value from 0x0407, so nothing matches the key and the
    // command must fail. It must not fall back to the entry that shares the name and type, which
    // the next delete, with de-DE, still finds.
    EXPECT_TRUE(failedNaming(
        runTl2arc({"delete", path("a.arc"), "--name", "new", "--type", "2", "--lang", "de-CH"}),
        path("a.arc")));
    EXPECT_EQ(
        runTl2arc({"delete", path("a.arc"), "--name", "new", "--type", "2", "--lang", "de-DE"})
            .exitCode,
        0);
    entries = entriesOf(path("a.arc"));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0]["name"], "keep");
}

TEST_F(ToolEntriesTest, MergeCopiesThePatchTakesItsRevisionAndPacks) {
    ArchiveBuilder installed = ArchiveBuilder()
                                   .add("a", 1, 0, "old a")
                                   .add("b", 1, 0, "old b")
                                   .add("c", 1, 0x0407, "old c");
    installed.header().revision = 1;
    installed.writeTo(path("installed.arc"));
    // The patch covers three situations: b replaces an entry with longer data, d is new, and e is
    // new but empty.
    ArchiveBuilder patch =
        ArchiveBuilder().add("b", 1, 0, "new b, longer").add("d", 1, 0, "new d").add("e", 1, 0, "");
    patch.header().revision = 2;
    patch.writeTo(path("patch.arc"));

    const ToolRun merge = runTl2arc({"merge", path("installed.arc"), path("patch.arc")});
    ASSERT_EQ(merge.exitCode, 0) << merge.err;

    const nlohmann::json entries = entriesOf(path("installed.arc"));
    // Three installed entries and three from the patch share only b, which leaves five, in the
    // order a, b, c, d, e. The patch's records b, d and e therefore stand at 1, 3 and 4.
    ASSERT_EQ(entries.size(), 5u);
    const nlohmann::json patchEntries = entriesOf(path("patch.arc"));
    EXPECT_EQ(entries[1], patchEntries[0]);  // b, with the patch's size and timestamp
    EXPECT_EQ(entries[3], patchEntries[1]);
    EXPECT_EQ(entries[4], patchEntries[2]);
    const auto contents = contentsOf(path("installed.arc"), "x");
    EXPECT_EQ(contents.at("a.1.0000"), "old a");
    EXPECT_EQ(contents.at("b.1.0000"), "new b, longer");
    EXPECT_EQ(contents.at("e.1.0000"), "");
    const auto info =
        nlohmann::json::parse(runTl2arc({"info", "--json", path("installed.arc")}).out);
    EXPECT_EQ(info["revision"], 2);
    // The new b has 13 bytes where the old one had 5, so it cannot simply take the old place. Zero
    // gap bytes means that the merge also closed the space left by replaced data.
    EXPECT_EQ(info["gapBytes"], 0);
    EXPECT_EQ(runTl2arc({"verify", path("installed.arc")}).exitCode, 0);
}

// A failed merge says which file and which step, once, and changes nothing
// when the patch is refused before the first change.
TEST_F(ToolEntriesTest, AFailedMergeNamesItsFileAndStep) {
    const ArchiveBuilder installed = ArchiveBuilder().add("a", 1, 0, "old a");
    installed.writeTo(path("installed.arc"));
    ArchiveBuilder().addCompressed("z", 1, 7, "abcd").writeTo(path("compressed.arc"));

    struct Case {
        std::string installed;
        std::string patch;
        std::string line;
    };
    // The first patch is refused for its compression id 7. The second case uses the same patch
    // with a missing installed archive, and the missing file is what gets reported.
    const Case cases[] = {
        {path("installed.arc"), path("compressed.arc"),
         path("compressed.arc") +
             ": the patch holds an entry that cannot be merged (compressed, or larger than "
             "1 GiB); nothing was changed: z (type 1, language 0x0000)"},
        {path("missing.arc"), path("compressed.arc"), path("missing.arc") + ": no such file"},
    };
    for (const Case& c : cases) {
        const ToolRun run = runTl2arc({"merge", c.installed, c.patch});
        EXPECT_EQ(run.exitCode, 1);
        // The added newline requires the message to end there, while the search lets other output
        // come before it.
        EXPECT_NE(run.err.find(c.line + "\n"), std::string::npos) << run.err;
    }
    // Comparing the whole file, not just its records, would also reveal a changed header or moved
    // data.
    EXPECT_EQ(readFileBytes(path("installed.arc")), installed.bytes());
}

TEST_F(ToolEntriesTest, DiffThenMergeMakesOldHoldNewsEntries) {
    // The four entries stand for the outcomes of a comparison: equal, changed at the same size,
    // changed in size, and removed. The texts before and after! are both 6 bytes long, so a
    // comparison of sizes alone would miss that change.
    ArchiveBuilder oldOne = ArchiveBuilder()
                                .add("same", 1, 0, "unchanged")
                                .add("changed", 1, 0, "before")
                                .add("grown", 1, 0, "short")
                                .add("gone", 1, 0, "only in old");
    oldOne.header().revision = 4;
    oldOne.writeTo(path("old.arc"));
    ArchiveBuilder newOne = ArchiveBuilder()
                                .add("same", 1, 0, "unchanged")
                                .add("changed", 1, 0, "after!")
                                .add("grown", 1, 0, "longer than before")
                                .add("added", 2, 0x0407, "fresh");
    newOne.header().revision = 5;
    newOne.writeTo(path("new.arc"));

    const ToolRun diff =
        runTl2arc({"diff", path("old.arc"), path("new.arc"), "-o", path("patch.arc")});
    ASSERT_EQ(diff.exitCode, 0) << diff.err;
    // The patch brings additions and replacements but does not take gone away, so diff has to
    // mention that entry on standard error. An equal entry is not worth a mention.
    EXPECT_NE(diff.err.find("gone"), std::string::npos) << diff.err;
    EXPECT_EQ(diff.err.find("same"), std::string::npos) << diff.err;
    const nlohmann::json patchEntries = entriesOf(path("patch.arc"));
    ASSERT_EQ(patchEntries.size(), 3u);  // added, changed, grown
    const auto patchInfo =
        nlohmann::json::parse(runTl2arc({"info", "--json", path("patch.arc")}).out);
    EXPECT_EQ(patchInfo["revision"], 5);

    // Without -o the same differences are shown, and the exit code says
    // whether there are any, as diff's does; nothing is written.
    const std::string oldArc = path("old.arc");
    const std::string newArc = path("new.arc");
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string out;
        std::string err;
    };
    // Exit code 1 already means that differences were found, so a missing file gives 2. Removed
    // entries follow the added and changed ones: in plain name order gone would come before grown.
    // Comparing an archive with itself shows its revision once instead of as a change, and -q
    // silences the listing but keeps the exit code.
    const Case cases[] = {
        {{"diff", oldArc, newArc},
         1,
         "A  added of type 2 and language 0x0407, 5 bytes\n"
         "M  changed of type 1 and language 0x0000, 6 -> 6 bytes\n"
         "M  grown of type 1 and language 0x0000, 5 -> 18 bytes\n"
         "D  gone of type 1 and language 0x0000, 11 bytes\n" +
             oldArc + " -> " + newArc +
             ": 1 added, 2 changed, 1 removed, 1 equal; revision 4 -> 5\n",
         ""},
        {{"diff", oldArc, oldArc},
         0,
         oldArc + " -> " + oldArc + ": 0 added, 0 changed, 0 removed, 4 equal; revision 4\n",
         ""},
        {{"diff", "-q", oldArc, newArc}, 1, "", ""},
        {{"diff", oldArc, path("missing.arc")},
         2,
         "",
         "tl2arc: " + path("missing.arc") + ": no such file\n"},
        {{"diff", oldArc, newArc, "--revision", "7"}, 2, "", "tl2arc: diff: --revision requires"},
    };
    // Taken after the inputs and patch.arc exist, so a difference at the end can only come from
    // the diff runs in the loop.
    const std::set<std::string> filesBefore = filesIn(directory.path());
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const ToolRun run = runTl2arc(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        // Standard output is compared whole, so an empty expectation demands silence. Standard
        // error is compared only at its start, so an empty expectation there accepts whatever was
        // printed.
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err.substr(0, c.err.size()), c.err);
    }
    EXPECT_EQ(filesIn(directory.path()), filesBefore);

    ASSERT_EQ(runTl2arc({"merge", path("old.arc"), path("patch.arc")}).exitCode, 0);
    // The entry missing from new.arc survives the merge and is taken out of the map by hand; what
    // remains must match new.arc key by key and byte by byte. This compares contents only, not
    // timestamps.
    auto merged = contentsOf(path("old.arc"), "merged");
    EXPECT_EQ(merged.at("gone.1.0000"), "only in old");
    merged.erase("gone.1.0000");
    EXPECT_EQ(merged, contentsOf(path("new.arc"), "new"));
}

}  // namespace
}  // namespace tl2::test
