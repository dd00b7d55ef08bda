// The merge of a patch archive into an installed archive: what it copies, the
// hooks it calls, and what it refuses before anything changes (what a failure
// at any point leaves behind, the merge's fault sweep checks).
#include <tl2/held.h>
#include <tl2/merge.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "archive_api_fixture.h"
#include "archive_builder.h"
#include "archive_contents.h"
#include "entry_streams.h"

namespace tl2::test {
namespace {

// Records what the merge shows its caller.
class RecordingObserver final : public MergeObserver {
public:
    void entryCopying(std::uint64_t copied, std::uint64_t size) override {
        copies.emplace_back(copied, size);
    }
    void entryMerged(std::int32_t merged, std::int32_t total) override {
        events.push_back("merged " + std::to_string(merged) + "/" + std::to_string(total));
    }
    CompactionProgress compactionStarting() override {
        events.push_back("compaction starts");
        return {placed, this};
    }
    void compactionFinished() override { events.push_back("compaction finished"); }

    std::vector<std::string> events;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> copies;  // copied, size

private:
    static void placed(std::int32_t place, std::int32_t count, const char* name, void* context) {
        static_cast<RecordingObserver*>(context)->events.push_back(
            "place " + std::to_string(place) + "/" + std::to_string(count) + " " + name);
    }
};

// Installed: "a" and "b" with a gap between them, "c" with a German key.
// The gap is larger than any patch entry, so that no entry's old and new
// places overlap when the compaction moves it: a compaction that fails in
// the middle of such an entry loses part of it, which no in-place move can
// avoid and which its false result reports.
ArchiveBuilder installedArchive() {
    ArchiveBuilder builder = ArchiveBuilder()
                                 .add("a", 1, 0, "installed a")
                                 .addUnreferencedData(std::string(200000, 'x'))
                                 .add("b", 1, 0, patternBytes(100000, 1))
                                 .add("c", 1, 0x0407, "installed c");
    builder.header().revision = 4;
    return builder;
}

// Patch: replaces "b" (with an entry of several 64 KiB pieces) and "c",
// adds a 16-character name, an empty entry and "c" in another language.
ArchiveBuilder patchArchive() {
    ArchiveBuilder builder = ArchiveBuilder()
                                 .add("b", 1, 0, patternBytes(150000, 2))
                                 .add("c", 1, 0x0407, "patched c")
                                 .add("c", 1, 0x0807, "swiss c")
                                 .add("sixteen-chars-ab", 2, 0, "sixteen")
                                 .add("empty", 3, 0, "");
    builder.header().revision = 5;
    return builder;
}

class MergeTest : public ArchiveApiTest {
protected:
    void writeBoth() {
        installedArchive().writeTo(path("installed.arc"));
        patchArchive().writeTo(path("patch.arc"));
    }

    MergeResult merge() {
        return mergePatchArchive(*system, path("installed.arc").c_str(), path("patch.arc").c_str(),
                                 observer);
    }

    // Checks that the installed archive, read through the library, holds
    // revision and the entries of layers with their timestamps, each layer's
    // over the ones before it; returns the entries expected.
    ArchiveContents expectInstalled(std::uint32_t revision,
                                    std::initializer_list<ArchiveBuilder> layers) {
        ArchiveContents expected{revision, {}};
        EntryTimestamps expectedTimestamps;
        for (const ArchiveBuilder& layer : layers) {
            for (const auto& [key, bytes] : contentsOf(layer).entries)
                expected.entries[key] = bytes;
            for (const auto& [key, stamp] : timestampsOf(layer)) expectedTimestamps[key] = stamp;
        }
        EntryTimestamps timestamps;
        const auto contents = readArchiveContents(*system, path("installed.arc"), &timestamps);
        EXPECT_EQ(contents, expected);
        EXPECT_EQ(timestamps, expectedTimestamps);
        return expected;
    }

    RecordingObserver observer;
};

TEST_F(MergeTest, CopiesEveryEntryTakesTheRevisionAndPacks) {
    writeBoth();

    ASSERT_TRUE(merge());

    const ArchiveContents expected = expectInstalled(5, {installedArchive(), patchArchive()});

    // Hooks: one call per merged entry, then the compaction with a place for
    // each of the six records, in file order.
    ASSERT_EQ(observer.events.size(), 5u + 1u + 6u + 1u);
    EXPECT_EQ(observer.events[0], "merged 1/5");
    EXPECT_EQ(observer.events[4], "merged 5/5");
    EXPECT_EQ(observer.events[5], "compaction starts");
    EXPECT_EQ(observer.events[6], "place 0/6 a");
    EXPECT_EQ(observer.events[12], "compaction finished");

    // Inside an entry's copy: after each transfer, rising to its size.
    using Copy = std::pair<std::uint64_t, std::uint64_t>;
    const auto first = std::find_if(observer.copies.begin(), observer.copies.end(),
                                    [](const Copy& copy) { return copy.second == 150000; });
    ASSERT_NE(first, observer.copies.end());
    const auto end = std::find_if(first, observer.copies.end(),
                                  [](const Copy& copy) { return copy.second != 150000; });
    EXPECT_TRUE(std::is_sorted(first, end)) << "the count goes down";
    EXPECT_EQ(std::adjacent_find(first, end), end) << "a transfer that carried nothing";
    EXPECT_EQ(*std::prev(end), (Copy{150000, 150000}));

    // Packed: header, live data, index, nothing else.
    std::uint64_t live = 0;
    for (const auto& [key, bytes] : expected.entries) live += bytes.size();
    EXPECT_EQ(readFileBytes(path("installed.arc")).size(),
              64u + live + 64u * expected.entries.size());
}

TEST_F(MergeTest, AnEmptyPatchStillSetsTheRevisionAndCompacts) {
    installedArchive().writeTo(path("installed.arc"));
    ArchiveBuilder empty;
    empty.header().revision = 9;
    empty.writeTo(path("patch.arc"));

    ASSERT_TRUE(merge());

    expectInstalled(9, {installedArchive()});
    EXPECT_EQ(readFileBytes(path("installed.arc")).size(),
              installedArchive().bytes().size() - 200000u);
}

// A patch that cannot be merged is refused before anything changes, and the
// result names the step (and the entry) that stopped it.
TEST_F(MergeTest, RefusesPatchesItCannotCopyAndLeavesTheArchiveAlone) {
    // A sound entry in front of one that names a compression handler: the
    // check before the first change finds the second.
    const ArchiveBuilder withCompression =
        ArchiveBuilder().add("a", 1, 0, "sound a").addCompressed("b", 1, 7, "abcd");

    struct Case {
        const char* name;
        std::string installedPath;
        std::string patchPath;
        MergeFailure failure;
        const char* entry;
    };
    installedArchive().writeTo(path("installed.arc"));
    withCompression.writeTo(path("compressed.arc"));
    const Case cases[] = {
        {"compressed entry", path("installed.arc"), path("compressed.arc"),
         MergeFailure::unmergeableEntry, "b"},
        {"no patch", path("installed.arc"), path("missing.arc"), MergeFailure::openPatch, ""},
        {"no installed archive", path("missing.arc"), path("compressed.arc"),
         MergeFailure::openInstalled, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MergeResult result =
            mergePatchArchive(*system, c.installedPath.c_str(), c.patchPath.c_str(), observer);
        EXPECT_EQ(result.failure, c.failure);
        EXPECT_STREQ(result.entryName, c.entry);
        EXPECT_TRUE(observer.events.empty());
        EXPECT_EQ(readFileBytes(path("installed.arc")), installedArchive().bytes());
    }

    // Open elsewhere: the edit open is refused.
    patchArchive().writeTo(path("patch.arc"));
    {
        Held<Archive> elsewhere = open(OpenMode::openRead, path("installed.arc"));
        ASSERT_TRUE(elsewhere);
        EXPECT_EQ(merge().failure, MergeFailure::openInstalled);
    }
    EXPECT_EQ(readFileBytes(path("installed.arc")), installedArchive().bytes());
}

// A patch whose index runs over several of the pieces the merge reads it in
// (16,384 records each): every entry arrives, and a record in a later piece
// that breaks a rule, or that the merge cannot take, still stops the merge
// before anything changes.
TEST_F(MergeTest, APatchIndexOfSeveralPiecesIsMergedAndCheckedWhole) {
    constexpr int count = 40000;
    ArchiveBuilder patch;
    for (int i = 0; i < count; ++i) {
        const std::string name = "e" + std::to_string(100000 + i);
        patch.add(name.c_str(), 1 + i % 3, 0, name.substr(3));
    }
    patch.add("b", 1, 0, "patched b");
    patch.header().revision = 5;
    installedArchive().writeTo(path("installed.arc"));
    const Bytes sound = patch.bytes();

    // The patch with the last record of its index, in the third piece, changed.
    const std::uint64_t lastRecord = decodeHeader(sound.data()).indexOffset + 64u * count;
    const auto withLastRecord = [&](auto change) {
        Bytes bytes = sound;
        IndexRecord record = decodeRecord(bytes.data() + lastRecord);
        change(record);
        encodeRecord(record, bytes.data() + lastRecord);
        return bytes;
    };
    const Bytes outsideRun = withLastRecord(
        [&](IndexRecord& record) { record.dataOffset = decodeHeader(sound.data()).indexOffset; });
    const Bytes compressed = withLastRecord([](IndexRecord& record) { record.compression = 7; });
    const std::string lastName = fromTextField(decodeRecord(sound.data() + lastRecord).name);

    struct Case {
        const char* name;
        Bytes patch;
        MergeFailure failure;
        const char* entry;
    };
    for (const Case& c :
         {Case{"run outside the data region", outsideRun, MergeFailure::openPatch, ""},
          Case{"compressed entry", compressed, MergeFailure::unmergeableEntry, lastName.c_str()}}) {
        SCOPED_TRACE(c.name);
        writeFileBytes(path("patch.arc"), c.patch);
        const MergeResult result = merge();
        EXPECT_EQ(result.failure, c.failure);
        EXPECT_STREQ(result.entryName, c.entry);
        EXPECT_EQ(readFileBytes(path("installed.arc")), installedArchive().bytes());
    }
    EXPECT_TRUE(observer.events.empty());

    writeFileBytes(path("patch.arc"), sound);
    ASSERT_TRUE(merge());
    expectInstalled(5, {installedArchive(), patch});
    const std::string lastMerged =
        "merged " + std::to_string(count + 1) + "/" + std::to_string(count + 1);
    EXPECT_EQ(std::count(observer.events.begin(), observer.events.end(), lastMerged), 1);
}

// A record of 1 GiB + 1 byte, in a sparse file: the merge refuses it and the
// installed entry stays.
TEST_F(MergeTest, AnEntryAboveOneGibibyteIsRefused) {
    constexpr std::uint64_t size = (std::uint64_t{1} << 30) + 1;
    IndexRecord huge = makeRecord("b", 1, 0);
    huge.dataOffset = 64;
    huge.size = static_cast<std::uint32_t>(size);
    ArchiveHeader header = newArchiveHeader(0);
    header.indexOffset = 64 + size;
    {
        std::ofstream out(path("patch.arc"), std::ios::binary);
        unsigned char bytes[64];
        encodeHeader(header, bytes);
        out.write(reinterpret_cast<const char*>(bytes), 64);
        out.seekp(static_cast<std::streamoff>(header.indexOffset));
        encodeRecord(huge, bytes);
        out.write(reinterpret_cast<const char*>(bytes), 64);
        ASSERT_TRUE(out.good());
    }
    installedArchive().writeTo(path("installed.arc"));

    const MergeResult result = merge();
    EXPECT_EQ(result.failure, MergeFailure::unmergeableEntry);
    EXPECT_STREQ(result.entryName, "b");
    EXPECT_EQ(readFileBytes(path("installed.arc")), installedArchive().bytes());
}

}  // namespace
}  // namespace tl2::test
