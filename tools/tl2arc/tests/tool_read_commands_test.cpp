// tl2arc on real files: the command line's exit codes, list, info and verify
// on sound and damaged archives, set, and compact followed by verify.
#include <gtest/gtest.h>
#include <tl2/platform/file.h>

#include <nlohmann/json.hpp>
#include <string>

#include "archive_builder.h"
#include "tool_fixture.h"

namespace tl2::test {
namespace {

// Index order a, b, c; file order c, a, b; 100 unreferenced bytes behind a.
ArchiveBuilder withGap() {
    ArchiveBuilder builder;
    builder.header().revision = 3;
    builder.header().applicationID = toTextField("TL2 Gold");
    // Data runs lie in the order of the add calls behind the 64-byte header: c at 64 to 364, a at
    // 364 to 384, the 100 stray bytes up to 484, b at 484 to 489. The index follows at 489, sorted
    // by name although the runs are not. Several tests below spell out these numbers, so a changed
    // size or order here has to be carried into them.
    return builder.add("c", 2, 0x0407, std::string(300, 'c'))
        .add("a", 1, 0, std::string(20, 'a'))
        .addUnreferencedData(std::string(100, 'x'))
        .add("b", 0x0100, 0x0C07, std::string(5, 'b'));
}

// Adds nothing to ToolTest; it gives these tests a suite name of their own.
class ToolReadCommandsTest : public ToolTest {};

TEST_F(ToolReadCommandsTest, UsageErrorsExitWith2AndHelpWith0) {
    // None of the archives named here exists, and the exit code is still 2, not the 1 of a missing
    // file, so the arguments have to be refused before any file is opened. The diff line is the
    // exception: its arguments are well formed, and it exits with 2 because old.arc is missing,
    // since diff keeps 1 for archives that differ.
    const std::vector<std::string> usageErrors[] = {
        {},
        {"frobnicate"},
        {"list"},
        {"list", "a.arc", "b.arc"},
        {"add", "a.arc"},
        {"add", "a.arc", "file", "--name", "n", "--type", "x1"},
        {"add", "a.arc", "file", "--name", "n", "--type", "1", "--lang", "10000"},
        {"delete", "a.arc", "--name", "%zz", "--type", "1"},
        {"set", "a.arc"},
        {"diff", "old.arc", "new.arc"},
    };
    for (const auto& args : usageErrors) {
        const ToolRun run = runTl2arc(args);
        EXPECT_EQ(run.exitCode, 2) << testing::PrintToString(args) << run.err;
        EXPECT_FALSE(run.err.empty());
    }
    for (const char* command : {"list", "info", "extract", "create", "add", "delete", "set",
                                "compact", "verify", "diff"}) {
        // The help option has to win over the check for required arguments: "list" alone exits
        // with 2 above, "list --help" with 0.
        const ToolRun run = runTl2arc({command, "--help"});
        EXPECT_EQ(run.exitCode, 0) << command;
        EXPECT_NE(run.out.find(std::string("tl2arc ") + command), std::string::npos) << run.out;
    }
}

TEST_F(ToolReadCommandsTest, ListShowsEveryRecordInIndexOrder) {
    const ArchiveBuilder builder = withGap();
    builder.writeTo(path("a.arc"));

    const ToolRun text = runTl2arc({"list", path("a.arc")});
    ASSERT_EQ(text.exitCode, 0) << text.err;
    // Compared byte for byte, so column widths count as much as values. The timestamps show the
    // order of the add calls, one tick apart (c ends in 384, a in 385, b in 386), while the rows
    // follow the index. The last column is the offset of the data: 364, 484 and 64.
    const std::string expected =
        "a                          1  0x0000          20  2014-11-14T11:41:59.3744385Z    0"
        "           364\n"
        "b                        256  0x0C07           5  2014-11-14T11:41:59.3744386Z    0"
        "           484\n"
        "c                          2  0x0407         300  2014-11-14T11:41:59.3744384Z    0"
        "            64\n";
    EXPECT_EQ(text.out, expected);

    // On a terminal a header line names the columns; JSON never has one.
    const ToolRun shown = runTl2arc({"list", path("a.arc")}, true);
    // Without a line break in the output, find gives npos, and adding 1 wraps it to 0: the
    // substring is then empty and the comparison fails instead of throwing.
    EXPECT_EQ(
        shown.out.substr(0, shown.out.find('\n') + 1),
        "NAME                    TYPE  LANG          SIZE  TIMESTAMP                     CMP  "
        "      OFFSET\n");
    EXPECT_EQ(shown.out.substr(shown.out.find('\n') + 1), expected);
    // The terminal flag is set here as well, so a header line in front of the JSON would make
    // parse throw.
    EXPECT_NO_THROW({
        const auto parsed =
            nlohmann::json::parse(runTl2arc({"list", "--json", path("a.arc")}, true).out);
        EXPECT_FALSE(parsed.empty());
    });

    const ToolRun json = runTl2arc({"list", "--json", path("a.arc")});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    const auto records = nlohmann::json::parse(json.out);
    // An assertion that stops the test, because indexing a constant JSON array past its end is
    // undefined behaviour.
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[1]["name"], "b");
    EXPECT_EQ(records[1]["type"], 256);
    EXPECT_EQ(records[1]["language"], "0x0C07");  // written as in the table
    EXPECT_EQ(records[1]["size"], 5);
    EXPECT_EQ(records[1]["dataOffset"], 484);
    EXPECT_EQ(records[1]["timestamp"], "2014-11-14T11:41:59.3744386Z");
}

TEST_F(ToolReadCommandsTest, InfoShowsHeaderAndLayout) {
    withGap().writeTo(path("a.arc"));
    const ToolRun run = runTl2arc({"info", "--json", path("a.arc")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const auto info = nlohmann::json::parse(run.out);
    EXPECT_EQ(info["revision"], 3);
    // The space in "TL2 Gold" is printed as the escape %20, so an ID with odd bytes still reads as
    // one word.
    EXPECT_EQ(info["applicationID"], "TL2%20Gold");
    EXPECT_EQ(info["records"], 3);
    // 300 + 20 + 5 bytes belong to entries; the 100 bytes that no record refers to are counted
    // apart. Together they make the 425 of the file size: 64 + 425 + 192 = 681.
    EXPECT_EQ(info["liveBytes"], 325);
    EXPECT_EQ(info["gapBytes"], 100);
    EXPECT_EQ(info["fileSize"], 64 + 425 + 3 * 64);

    const ToolRun text = runTl2arc({"info", path("a.arc")});
    // The line break is part of the search, so a larger number that merely begins with 100 does
    // not pass.
    EXPECT_NE(text.out.find("gap bytes:      100\n"), std::string::npos) << text.out;
}

TEST_F(ToolReadCommandsTest, VerifyTellsSoundFromDamaged) {
    // The sound base of most cases: a at 64 to 68, b at 68 to 70, the index at 70, 198 bytes in
    // the file. Cases that alter it work on a copy, so each one starts from the same archive.
    const ArchiveBuilder packed = ArchiveBuilder().add("a", 1, 0, "aaaa").add("b", 1, 0, "bb");
    IndexRecord overlapping = makeRecord("z", 1, 0);
    // Bytes 65 to 68 lie wholly inside the run of a and inside the data region [64, 70), so
    // sharing bytes is the only problem.
    overlapping.dataOffset = 65;
    overlapping.size = 3;
    IndexRecord outside = makeRecord("z", 1, 0);
    // 66 + 100 = 166 reaches past the end of the data region at 70.
    outside.dataOffset = 66;
    outside.size = 100;
    Bytes truncated = packed.bytes();
    truncated.resize(40);
    Bytes cutInTheData = packed.bytes();
    // The header is whole but puts the index at 70, two bytes past the new end of the file.
    cutInTheData.resize(68);
    // "0" sorts before "a". Added last with the order kept, it puts the index out of order at
    // record 3, behind the bad run of z at record 2.
    IndexRecord emptyFirst = makeRecord("0", 1, 0);
    emptyFirst.dataOffset = 64;
    const char* readOnly = "opens for reading only, refused for editing";
    const char* refused = "refused by every open";
    // The text in says may appear on either stream, the verdict has to be on the error stream. The
    // verdicts grade the damage: some archives can still be read but not edited, others cannot be
    // opened at all.
    struct Case {
        const char* name;
        Bytes file;
        int exitCode;
        const char* says;
        const char* verdict;
    };
    // Where an archive has two faults, the graver one decides: the case with a run outside and an
    // unsorted index expects the verdict "refused by every open", not the milder one that an
    // unsorted index gets alone.
    const Case cases[] = {
        {"packed", packed.bytes(), 0, "sound, 2 records, 6 live bytes, packed", ""},
        {"gap", withGap().bytes(), 0, "100 bytes in gaps", ""},
        {"truncated", truncated, 1, "shorter than an archive's 64-byte header", refused},
        {"cut in the data", cutInTheData, 1, "the index offset 70 lies past the end", refused},
        {"index offset past the end", ArchiveBuilder(packed).claimIndexOffset(4096).bytes(), 1,
         "past the end of the file", refused},
        {"unsorted index",
         ArchiveBuilder().add("b", 1, 0, "b").add("a", 1, 0, "a").keepIndexOrder().bytes(), 1,
         "out of index order", readOnly},
        {"overlapping runs", ArchiveBuilder(packed).addRecord(overlapping).bytes(), 1,
         "share bytes", readOnly},
        {"run outside the data region", ArchiveBuilder(packed).addRecord(outside).bytes(), 1,
         "outside the data region", refused},
        {"a run outside and an unsorted index",
         ArchiveBuilder(packed).addRecord(outside).addRecord(emptyFirst).keepIndexOrder().bytes(),
         1, "record 2 (z type 1 language 0x0000): its data run", refused},
        {"a compressed entry", ArchiveBuilder(packed).addCompressed("c", 1, 9, "cc").bytes(), 1,
         "record 2 (c type 1 language 0x0000) is stored with compression 9, which a merge "
         "cannot copy",
         "sound, but a merge or the game would refuse an entry (1 problem)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFileBytes(path("v.arc"), c.file);
        const ToolRun run = runTl2arc({"verify", path("v.arc")});
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        EXPECT_NE((run.out + run.err).find(c.says), std::string::npos) << run.out << run.err;
        EXPECT_NE(run.err.find(c.verdict), std::string::npos) << run.err;
        if (c.exitCode == 1) {
            EXPECT_TRUE(failedNaming(run, path("v.arc")));
            // Each problem once: on standard output, the verdict alone on the error stream.
            const std::string both = run.out + run.err;
            // The first and the last match are the same position only if the text occurs once.
            // Both would also be npos if it were missing, which the search above has already ruled
            // out.
            EXPECT_EQ(both.find(c.says), both.rfind(c.says)) << both;
        }
    }
}

TEST_F(ToolReadCommandsTest, ListAndInfoShowOnlyWhatTheLibraryOpensUnlessRaw) {
    IndexRecord outside = makeRecord("z", 1, 0);
    // The file is 489 + 4 * 64 = 745 bytes long, so 5000 lies far outside it. "z" sorts behind c
    // and becomes record 3.
    outside.dataOffset = 5000;
    outside.size = 10;
    writeFileBytes(path("outside.arc"), withGap().addRecord(outside).bytes());
    // Read opens take an unsorted index; only editing needs the order.
    writeFileBytes(
        path("unsorted.arc"),
        ArchiveBuilder().add("b", 1, 0, "b").add("a", 1, 0, "a").keepIndexOrder().bytes());
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        const char* out;
        const char* err;
    };
    // With --raw the same damaged file that fails without it is shown with exit code 0, and the
    // damage moves into a warning on the error stream. The unsorted archive lists without --raw
    // too, and only the raw listing mentions its order.
    const Case cases[] = {
        {{"list", path("outside.arc")}, 1, "", "record 3 (z type 1 language 0x0000): its data run"},
        {{"info", path("outside.arc")}, 1, "", "outside the data region"},
        {{"extract", path("outside.arc"), path("out")}, 1, "", "outside the data region"},
        {{"list", "--raw", path("outside.arc")}, 0, " 5000\n", "damaged, shown as it lies"},
        {{"info", "--raw", "--json", path("outside.arc")}, 0, "\"records\": 4", "damaged"},
        {{"list", path("unsorted.arc")}, 0, "b                          1", ""},
        {{"list", "--raw", path("unsorted.arc")},
         0,
         "a                          1",
         "out of index order"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const ToolRun run = runTl2arc(c.args);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        EXPECT_NE(run.out.find(c.out), std::string::npos) << run.out;
        EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
        if (c.exitCode == 1) {
            // The name can be fixed because the three cases that expect exit code 1 all use
            // outside.arc.
            EXPECT_TRUE(failedNaming(run, path("outside.arc")));
        }
    }
}

TEST_F(ToolReadCommandsTest, AnIndexOfMoreThan2To31RecordsIsRefusedBeforeItIsRead) {
    // A sparse file whose size implies 2^31 records: the first problem is
    // found from the header and the size, so nothing tries to allocate them.
    ArchiveBuilder().writeTo(path("huge.arc"));
    {
        // The inner block closes the handle before the tool runs. It is opened with Share::none,
        // so a handle still open could make the tool's own open fail for the wrong reason.
        const auto file =
            platform::File::open(path("huge.arc").c_str(), platform::Access::readWrite,
                                 platform::Share::none, platform::Disposition::openExisting);
        // An empty archive has its index at 64, so everything behind the header counts as index:
        // 2^31 * 64 = 137438953472 bytes make 2147483648 records. The 64-bit operand is needed
        // because the product does not fit in 32 bits.
        ASSERT_TRUE(file && file->setEndOfFile(64 + (std::uint64_t{1} << 31) * 64));
    }
    for (const char* command : {"list", "info", "verify"}) {
        for (const bool raw : {false, true}) {
            // The std::string makes this a comparison of text; two character pointers would be
            // compared by address.
            if (raw && command == std::string("verify")) continue;
            std::vector<std::string> args = {command, path("huge.arc")};
            // The option goes behind the command name, giving "list --raw huge.arc"; the tool
            // rejects a command's option placed before the command.
            if (raw) args.insert(args.begin() + 1, "--raw");
            const ToolRun run = runTl2arc(args);
            // Unlike a run outside the data region, this is refused with --raw as well.
            EXPECT_TRUE(failedNaming(run, path("huge.arc"))) << command << raw;
            // verify names its problems on standard output, the others on the error stream.
            EXPECT_NE((run.out + run.err).find("2147483648 records, more than an archive can"),
                      std::string::npos)
                << run.err;
        }
    }
}

TEST_F(ToolReadCommandsTest, FailuresNameTheFileAndTheCause) {
    writeFileBytes(path("short.arc"), Bytes(10, 'x'));
    IndexRecord outside = makeRecord("z", 1, 0);
    outside.dataOffset = 5000;
    outside.size = 10;
    writeFileBytes(path("outside.arc"), withGap().addRecord(outside).bytes());
    // The file to be blamed is kept apart from the arguments because it is not always the archive:
    // create has to name the manifest, and make-patch the missing old folder.
    struct Case {
        std::vector<std::string> args;
        std::string file;
        const char* cause;
    };
    const Case cases[] = {
        {{"list", path("missing.arc")}, path("missing.arc"), "no such file"},
        {{"info", path("short.arc")}, path("short.arc"), "not an archive"},
        {{"compact", path("short.arc")}, path("short.arc"), "not an archive"},
        {{"compact", path("outside.arc")}, path("outside.arc"), "not a sound archive: record"},
        {{"set", path("missing.arc"), "--revision", "2"}, path("missing.arc"), "no such file"},
        // A folder where an archive belongs.
        {{"list", directory.path().string()}, directory.path().string(), "is a folder"},
        {{"verify", directory.path().string()}, directory.path().string(), "is a folder"},
        {{"create", path("new.arc"), "--manifest", directory.path().string()},
         directory.path().string(),
         "is a folder"},
        {{"make-patch", path("missing"), directory.path().string(), path("out"), "--version", "1",
          "--language", "deu"},
         path("missing"),
         "no such folder"},
    };
    for (const Case& c : cases) {
        const ToolRun run = runTl2arc(c.args);
        EXPECT_TRUE(failedNaming(run, c.file));
        EXPECT_NE(run.err.find(c.cause), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find(c.cause), run.err.rfind(c.cause)) << "said twice: " << run.err;
        // Equal positions, or npos twice, mean that the refusal is worded at most once, even when
        // an inner message is wrapped in an outer one.
        EXPECT_EQ(run.err.find("not a"), run.err.rfind("not a")) << "refused twice: " << run.err;
    }
}

TEST_F(ToolReadCommandsTest, SetChangesHeaderFields) {
    withGap().writeTo(path("a.arc"));
    // The revision is given in hex and read back as 16. The application ID goes in with the same
    // escape that info prints, so %01 stands for a single byte and survives the round trip.
    const ToolRun set = runTl2arc({"set", path("a.arc"), "--revision", "0x10", "--flags", "5",
                                   "--application-id", "new%01id", "--base-revision", "9"});
    ASSERT_EQ(set.exitCode, 0) << set.err;
    const auto info = nlohmann::json::parse(runTl2arc({"info", "--json", path("a.arc")}).out);
    EXPECT_EQ(info["revision"], 16);
    EXPECT_EQ(info["flags"], 5);
    EXPECT_EQ(info["applicationID"], "new%01id");
    EXPECT_EQ(info["baseRevision"], 9);
    EXPECT_EQ(info["records"], 3);
}

TEST_F(ToolReadCommandsTest, CompactPacksTheFileAndKeepsEveryEntry) {
    const ArchiveBuilder builder = withGap();
    builder.writeTo(path("a.arc"));

    const ToolRun quiet = runTl2arc({"compact", path("a.arc")});
    ASSERT_EQ(quiet.exitCode, 0) << quiet.err;
    EXPECT_TRUE(quiet.err.empty()) << "no bar when the error stream is no terminal";

    const ToolRun verify = runTl2arc({"verify", path("a.arc")});
    EXPECT_EQ(verify.exitCode, 0) << verify.err;
    EXPECT_NE(verify.out.find("packed"), std::string::npos) << verify.out;
    const Bytes file = readFileBytes(path("a.arc"));
    // 581 bytes, the former 681 less the gap of 100.
    EXPECT_EQ(file.size(), 64u + 325u + 3 * 64u);
    const std::vector<IndexRecord> before = builder.indexRecords();
    const std::vector<IndexRecord> after = decodeIndex(file);
    // Stops the test on a mismatch, since the loop uses positions of one list to index the other.
    ASSERT_EQ(after.size(), before.size());
    const Bytes original = builder.bytes();
    for (std::size_t i = 0; i < after.size(); ++i) {
        // Compaction may move a run, so each side is read at the offset its own record gives.
        // Records are paired by index position.
        EXPECT_EQ(Bytes(file.begin() + after[i].dataOffset,
                        file.begin() + after[i].dataOffset + after[i].size),
                  Bytes(original.begin() + before[i].dataOffset,
                        original.begin() + before[i].dataOffset + before[i].size));
    }

    // On a terminal the bar is drawn on the error stream and ends its line.
    withGap().writeTo(path("b.arc"));
    // A fresh archive with a gap, because a.arc has been packed by the first run.
    const ToolRun shown = runTl2arc({"compact", path("b.arc")}, true);
    ASSERT_EQ(shown.exitCode, 0) << shown.err;
    EXPECT_NE(shown.err.find("\rcompact ["), std::string::npos) << shown.err;
    EXPECT_NE(shown.err.find("100%\n"), std::string::npos) << shown.err;
}

}  // namespace
}  // namespace tl2::test
