// The commit of an entry on its writer's last drop: where the data go, what
// the header on disk and the index hold afterwards, replacement, and what a
// commit that fails at any step leaves (never a record or header pointing at
// bytes that were not written).
#include <gtest/gtest.h>
#include <tl2/fault_sweep.h>
#include <tl2/platform/fault_injection.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "archive_api_fixture.h"
#include "archive_builder.h"
#include "archive_contents.h"
#include "entry_streams.h"

namespace tl2::test {
namespace {

// The tests write an entry into an archive, drop its writer, and compare what the open archive
// answers with the raw bytes of the file. They count on one layout: a 64-byte header, the entry
// data, then an index of 64-byte records whose start the header gives. A commit puts its data over
// the old index, so the file has a complete index again only after a flush. Tests of the commit
// alone therefore close the archive with writes failing, while the others flush and decode or
// reopen the file.
const std::vector<std::string> dropLine = {"Exception in drop.\n"};
const std::vector<std::string> flushLine = {"Exception in flush.\n"};

// Adds to the API fixture a way to see the file between a commit and the flush that would follow
// it.
class EntryCommitTest : public ArchiveApiTest {
protected:
    // Drops the archive with every write failing, so that its closing flush
    // leaves the file as the commits made it. (Windows lets no one read the
    // file while the archive is open for editing.)
    static void closeWithoutFlushing(Held<Archive>& archive) {
        // Fails from the first write on and keeps failing, so no later write of the closing flush
        // gets through either.
        platform::injectFault(platform::FaultPoint::write, 1, true);
        {
            // Takes up the fault line of the failing flush, which would otherwise land in the
            // test's output.
            DebugLineCapture quiet;
            archive.reset();
        }
        // Has to come after the reset: cleared earlier, the closing flush would write the index,
        // and left set, the fault would hit whatever the test writes next.
        platform::clearFaults();
    }
};

// Finds a record by name and language, so the tests need not rely on the order of the index. The
// pointer leads into the caller's vector, which must outlive it; null means no such record.
const IndexRecord* findIn(const std::vector<IndexRecord>& records, const char* name,
                          std::uint32_t language) {
    for (const IndexRecord& record : records) {
        if (fromTextField(record.name) == name && record.languageKey == toLanguageKey(language)) {
            return &record;
        }
    }
    return nullptr;
}

TEST_F(EntryCommitTest, EntriesOfEverySizeComeBackByteForByteAfterFlushAndReopen) {
    // The sizes lie on and around the 64 KiB piece: none, one byte, one short of a piece, exactly
    // one, one over, and several pieces with a rest.
    const std::size_t sizes[] = {0, 1, 65535, 65536, 65537, 70000, 3 * 1048576 + 17};
    std::vector<std::string> data;
    Held<Archive> archive = open(OpenMode::createEdit, path());
    ASSERT_TRUE(archive);
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
        data.push_back(patternBytes(sizes[i], static_cast<std::uint32_t>(i)));
        total += sizes[i];
        // In the patcher's 64 KiB pieces, in odd pieces, and in one piece.
        const std::uint32_t pieces[] = {65536, 4093, 0xFFFFFFFF};
        const std::string name = "size" + std::to_string(sizes[i]);
        // The piece size rotates with i: 65536 bytes go in as one full piece, 65537 as pieces of
        // 4093, and 70000 in a single call.
        ASSERT_TRUE(writeEntry(*archive, 1, name.c_str(), 0, data[i], pieces[i % 3]));
    }
    EXPECT_TRUE(archive->flush());
    archive.reset();

    // The seven sizes add up to 3412354 bytes; with the 64-byte header and seven 64-byte records
    // the file must be exactly 3412866 bytes long. An index left behind by an earlier commit would
    // make it longer.
    EXPECT_EQ(readFileBytes(path()).size(), 64 + total + 64 * std::size(sizes))
        << "nothing written twice, nothing left between";
    archive = open(OpenMode::openRead, path());
    ASSERT_TRUE(archive);
    for (std::size_t i = 0; i < std::size(sizes); ++i) {
        const std::string name = "size" + std::to_string(sizes[i]);
        EXPECT_TRUE(readEntry(*archive, 1, name.c_str()) == data[i]) << name;
    }
}

TEST_F(EntryCommitTest, ACommitAppendsWhereTheIndexBeganAndMovesOnlyTheIndexOffsetOnDisk) {
    ArchiveBuilder builder = ArchiveBuilder().add("a", 1, 0, "first").add("b", 1, 0, "second");
    // Every other header field gets a value of its own, so that a commit which rewrote the header
    // from defaults would show in the byte comparison.
    builder.header().revision = 7;
    builder.header().flags = 0x11;
    builder.header().applicationID = toTextField("application");
    builder.header().baseRevision = 3;
    builder.header().reserved = 0xABCDEF01;
    const Bytes original = builder.bytes();
    const std::uint64_t oldIndexOffset = builder.indexOffset();
    writeFileBytes(path(), original);
    Held<Archive> archive = open(OpenMode::openEdit2, path());
    ASSERT_TRUE(archive);
    ASSERT_TRUE(archive->setRevision(99));  // in memory: the commit does not write it

    // The data must be longer than the old index of two records, 128 bytes. Otherwise the tail of
    // that index would still stand behind them and the size check below would not hold.
    const std::string data = patternBytes(1000, 7);
    ASSERT_TRUE(writeEntry(*archive, 1, "c", 0, data));
    closeWithoutFlushing(archive);

    const Bytes file = readFileBytes(path());
    // The data of "a" and "b" end at 64 + 5 + 6 = 75, so the new bytes run from 75 to 1075, where
    // the file now ends: no index has been written yet.
    ASSERT_EQ(file.size(), oldIndexOffset + data.size());
    // Bytes 24 to 31 are the index offset, the one part of the header left out of these two
    // comparisons. Revision 99 reaching the disk would fail one of them.
    EXPECT_TRUE(std::equal(file.begin(), file.begin() + 24, original.begin()));
    EXPECT_TRUE(std::equal(file.begin() + 32, file.begin() + 64, original.begin() + 32));
    EXPECT_EQ(decodeHeader(file.data()).indexOffset, oldIndexOffset + data.size());
    EXPECT_TRUE(
        std::equal(file.begin() + 64, file.begin() + oldIndexOffset, original.begin() + 64));
    EXPECT_EQ(std::string(file.begin() + oldIndexOffset, file.end()), data);
}

TEST_F(EntryCommitTest, AnEntryWithoutBytesGetsTheOldIndexOffsetAndMovesNothing) {
    const ArchiveBuilder builder = ArchiveBuilder().add("a", 1, 0, "first");
    writeFileBytes(path(), builder.bytes());
    Held<Archive> archive = open(OpenMode::openEdit2, path());
    ASSERT_TRUE(archive);
    {
        // Dropped without a single write, the writer still commits a record, here of size 0.
        EntryWriter* writer = nullptr;
        ASSERT_TRUE(archive->createEntry(1, "b", 0, 0, &writer));
        writer->drop();
    }
    EXPECT_TRUE(archive->flush());
    archive.reset();

    const Bytes file = readFileBytes(path());
    EXPECT_EQ(decodeHeader(file.data()).indexOffset, builder.indexOffset());
    const std::vector<IndexRecord> records = decodeIndex(file);
    ASSERT_EQ(records.size(), 2u);
    // The index began at 64 + 5 = 69, and both the header and the new record must give 69.
    EXPECT_EQ(records[1].dataOffset, builder.indexOffset());
    EXPECT_EQ(records[1].size, 0u);
}

TEST_F(EntryCommitTest, AReplacedEntryKeepsItsRecordAndALanguageVariantGetsItsOwn) {
    // Made by hand so that its old timestamp and encryption text are known; offset 64 and size 8
    // cover exactly the bytes of "old data".
    IndexRecord old = makeRecord("a", 1, 0x0407);
    old.dataOffset = 64;
    old.size = 8;
    old.timestamp = 1;
    old.encryption = toTextField("secret");
    const ArchiveBuilder builder =
        ArchiveBuilder().addUnreferencedData("old data").addRecord(old).add("b", 1, 0, "bb");
    writeFileBytes(path(), builder.bytes());
    Held<Archive> archive = open(OpenMode::openEdit2, path());
    ASSERT_TRUE(archive);

    ASSERT_TRUE(writeEntry(*archive, 1, "a", 0x0407, "new"));
    EXPECT_EQ(countRecords(*archive), 2);
    ASSERT_TRUE(writeEntry(*archive, 1, "a", 0x0807, "swiss"));
    EXPECT_EQ(countRecords(*archive), 3);
    EXPECT_TRUE(archive->flush());
    archive.reset();

    const Bytes file = readFileBytes(path());
    const std::vector<IndexRecord> records = decodeIndex(file);
    ASSERT_EQ(records.size(), 3u);
    const IndexRecord* replaced = findIn(records, "a", 0x0407);
    ASSERT_TRUE(replaced);
    // "old data" and "bb" end at 74, so the replacement takes 74 to 76 and the variant committed
    // after it starts at 77.
    EXPECT_EQ(replaced->dataOffset, builder.indexOffset());
    EXPECT_EQ(replaced->size, 3u);
    // The old time was set to 1, so any other value shows that the commit renewed it.
    EXPECT_NE(replaced->timestamp, 1u);
    EXPECT_EQ(replaced->encryption, toTextField("secret")) << "kept as it was";
    const IndexRecord* swiss = findIn(records, "a", 0x0807);
    ASSERT_TRUE(swiss);
    EXPECT_EQ(swiss->dataOffset, builder.indexOffset() + 3);
    EXPECT_EQ(swiss->encryption, TextField{});
    EXPECT_EQ(std::string(file.begin() + 64, file.begin() + 72), "old data") << "unreferenced";
}

// A commit that fails at any of its calls, once or for good: either its data
// did not all reach the disk and it entered nothing (the flush behind it says
// so once, and its index and cut leave the file as it was), or its header
// write failed behind whole data and its record stands.
TEST_F(EntryCommitTest, ACommitThatFailsEntersItsWholeEntryOrNothingAndTheNextFlushSaysWhich) {
    const ArchiveBuilder builder = ArchiveBuilder().add("a", 1, 0, "keep").add("b", 1, 0, "bb");
    const std::string data = patternBytes(70000, 3);  // more than one 64 KiB piece
    Held<Archive> archive;
    EntryWriter* writer = nullptr;
    std::vector<std::string> dropLines;
    // Without this flag the sweep could pass with every failure falling on the header write, and
    // the checks for a lost entry would never have run.
    bool lostEntrySeen = false;
    sweepFaults(
        {"a commit",
         [&] {
             writeFileBytes(path(), builder.bytes());
             archive = open(OpenMode::openEdit2, path());
             ASSERT_TRUE(archive);
             // The entry is written in full during the preparation, which leaves the drop alone as
             // the step under test.
             writer = writeUncommitted(*archive, 1, "a", data);
             ASSERT_TRUE(writer);
         },
         [&] {
             DebugLineCapture capture;
             writer->drop();
             dropLines = capture.lines();
         },
         [&](const FaultRun& fault) {
             // "a" is replaced, not added, so the count is two whether or not the commit went
             // through.
             EXPECT_EQ(countRecords(*archive), 2);
             const std::optional<std::string> a = readEntry(*archive, 1, "a");
             const bool entered = a == data;
             // Only two contents are allowed, the whole new data or the old "keep", and the old
             // one only in a run where a fault was really reached.
             EXPECT_TRUE(entered || (fault.reached && a == "keep"))
                 << (a ? std::to_string(a->size()) + " bytes" : "unreadable");
             // A failed header write behind whole data reports too.
             EXPECT_TRUE(entered || dropLines == dropLine);
             EXPECT_TRUE(fault.reached || dropLines.empty());
             {
                 DebugLineCapture capture;
                 // The first flush returns false after a lost entry but still does its repair; the
                 // second finds nothing left to report.
                 EXPECT_EQ(archive->flush(), entered) << "a lost entry is reported";
                 EXPECT_TRUE(archive->flush()) << "once";
                 EXPECT_EQ(capture.lines(), entered ? std::vector<std::string>{} : flushLine);
             }
             lostEntrySeen = lostEntrySeen || !entered;
             archive.reset();
             EXPECT_TRUE(fileIsClosed(path())) << "the writer gave its archive back";
             if (!entered) {
                 // The index began at 70 and the original file ends at 198. A failed commit may
                 // have put up to 70000 bytes over that index, so equality needs both the index
                 // rewritten and the file cut back to 198.
                 EXPECT_EQ(readFileBytes(path()), builder.bytes())
                     << "the index repaired, the file cut";
                 return;
             }
             const auto contents = readArchiveContents(*system, path());
             ASSERT_TRUE(contents);
             EXPECT_EQ(contents->entries.at({"a", 1, 0}), data);
             EXPECT_EQ(contents->entries.at({"b", 1, 0}), "bb");
         }},
        {{platformFaultKinds()}});
    EXPECT_TRUE(lostEntrySeen) << "no run failed a commit before its record was entered";
}

TEST_F(EntryCommitTest, ACommitIntoAnArchiveOpenedForReadingEntersNothing) {
    const ArchiveBuilder builder = ArchiveBuilder().add("a", 1, 0, "keep").add("b", 1, 0, "bb");
    writeFileBytes(path(), builder.bytes());
    Held<Archive> archive = open(OpenMode::openRead, path());
    ASSERT_TRUE(archive);
    // Making the writer and writing to it succeed even on an archive opened for reading; the
    // refusal comes with the commit in drop.
    EntryWriter* writer = writeUncommitted(*archive, 1, "a", patternBytes(70000, 3));
    ASSERT_TRUE(writer);
    {
        DebugLineCapture capture;
        writer->drop();
        EXPECT_EQ(capture.lines(), dropLine);
    }
    EXPECT_EQ(countRecords(*archive), 2);
    EXPECT_EQ(readEntry(*archive, 1, "a"), "keep");
    {
        DebugLineCapture quiet;  // a read-only archive's flush fails
        archive.reset();
    }
    // A writer that kept its hold on the archive after the failed commit would keep the file open
    // past the reset.
    EXPECT_TRUE(fileIsClosed(path())) << "the writer gave its archive back";
    EXPECT_EQ(readFileBytes(path()), builder.bytes());
}

}  // namespace
}  // namespace tl2::test
