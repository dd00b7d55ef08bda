// Compaction: which data move and which do not, the callback's order, the
// index it leaves for the next flush, and what a failure at any point leaves
// behind (never an index that points at moved data).
#include <gtest/gtest.h>
#include <tl2/platform/change_recording.h>
#include <tl2/platform/fault_injection.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "archive_builder.h"
#include "archive_file_fixture.h"

namespace tl2::test {
namespace {

using platform::FaultPoint;

const std::vector<std::string> compressLine = {"Exception in compress.\n"};

struct Call {
    std::int32_t place;
    std::int32_t count;
    std::string name;
    friend bool operator==(const Call&, const Call&) = default;
};

void recordCall(std::int32_t place, std::int32_t count, const char* name, void* context) {
    static_cast<std::vector<Call>*>(context)->push_back({place, count, name});
}

void throwingCallback(std::int32_t, std::int32_t, const char*, void*) {
    throw std::runtime_error("callback fails");
}

std::string pattern(std::size_t size, char seed) {
    std::string data(size, '\0');
    for (std::size_t i = 0; i < size; ++i) {
        data[i] = static_cast<char>(seed + i * 7 + i / 251);
    }
    return data;
}

std::string nameOf(const IndexRecord& record) {
    return fromTextField(record.name);
}

// Each record's bytes as the file holds them at the record's data offset.
std::map<std::string, std::string> entryData(const std::vector<IndexRecord>& records,
                                             const Bytes& file) {
    std::map<std::string, std::string> data;
    for (const IndexRecord& record : records) {
        const auto* first = file.data() + record.dataOffset;
        data[nameOf(record)] = std::string(first, first + record.size);
    }
    return data;
}

std::map<std::string, std::string> builderData(const ArchiveBuilder& builder) {
    return entryData(builder.indexRecords(), builder.bytes());
}

std::uint64_t liveBytes(const std::vector<IndexRecord>& records) {
    std::uint64_t sum = 0;
    for (const IndexRecord& record : records) sum += record.size;
    return sum;
}

// True when the runs lie back to back from byte 64 in the given file order.
bool packedInOrder(const std::vector<IndexRecord>& records,
                   const std::vector<std::string>& fileOrder) {
    std::map<std::string, IndexRecord> byName;
    for (const IndexRecord& record : records) byName[nameOf(record)] = record;
    std::uint64_t next = headerSize;
    for (const std::string& name : fileOrder) {
        if (byName.at(name).dataOffset != next) return false;
        next += byName.at(name).size;
    }
    return true;
}

class CompactionTest : public ArchiveFileTest {
protected:
    // The records and bytes of the archive file as a fresh open reads them.
    std::map<std::string, std::string> reopenedData() {
        std::vector<IndexRecord> records;
        {
            auto reopened = openFile(path(), true);
            EXPECT_TRUE(reopened);
            if (!reopened) return {};
            records = reopened->joinedRecords();
        }
        // Read once the archive is closed: Windows refuses other opens before.
        return entryData(records, readFileBytes(path()));
    }

    std::vector<Call> calls;
};

// "c" lies first in the file but last in the index.
ArchiveBuilder packedThree() {
    return ArchiveBuilder()
        .add("c", 1, 0, pattern(300, 'c'))
        .add("a", 1, 0, pattern(20, 'a'))
        .add("b", 2, 0x0407, pattern(5, 'b'));
}

TEST_F(CompactionTest, WithoutGapsNothingIsReadOrWrittenAndEveryRecordIsReported) {
    const ArchiveBuilder builder = packedThree();
    auto archive = build(builder);
    ASSERT_TRUE(archive);
    const std::vector<IndexRecord> before = archive->joinedRecords();
    platform::injectFault(FaultPoint::read, 1, true);
    platform::injectFault(FaultPoint::write, 1, true);

    EXPECT_TRUE(archive->compress(recordCall, &calls));

    EXPECT_EQ(calls, (std::vector<Call>{{0, 3, "c"}, {1, 3, "a"}, {2, 3, "b"}}));
    EXPECT_EQ(archive->joinedRecords(), before);
    EXPECT_EQ(archive->header().indexOffset, 64u + 325u);
    EXPECT_TRUE(archive->changed());
    platform::clearFaults();
}

TEST_F(CompactionTest, AGapMovesOnlyTheEntriesBehindIt) {
    const auto behindAGap = [](ArchiveBuilder inFront) {
        return inFront.addUnreferencedData(pattern(100, 'x'))
            .add("second", 1, 0, pattern(30, '2'))
            .add("third", 1, 0, pattern(10, '3'));
    };
    const ArchiveBuilder builder =
        behindAGap(ArchiveBuilder().add("first", 1, 0, pattern(40, '1')));
    builder.writeTo(path());
    platform::startRecordingChanges();  // follows the files opened from now on
    auto archive = openFile(path(), true);
    const bool compressed = archive && archive->compress(recordCall, &calls);
    const std::vector<platform::FileChange> changes = platform::stopRecordingChanges();
    ASSERT_TRUE(compressed);
    // The entry in front of the gap stays where it is: no write of the moves
    // reaches its bytes.
    const std::uint64_t firstEnd = headerSize + 40;
    for (const platform::FileChange& change : changes) {
        if (change.kind != platform::FileChange::Kind::write) continue;
        EXPECT_GE(change.offset, firstEnd) << change.bytes.size() << " bytes written";
    }
    EXPECT_FALSE(changes.empty()) << "the entries behind the gap moved without a write";
    EXPECT_TRUE(packedInOrder(archive->joinedRecords(), {"first", "second", "third"}));
    EXPECT_EQ(archive->header().indexOffset, 64u + 80u);
    ASSERT_TRUE(archive->flush());
    archive.reset();
    EXPECT_EQ(reopenedData(), builderData(builder));
    EXPECT_EQ(readFileBytes(path()).size(), 64u + 80u + 3 * 64u);
}

// A large entry behind a larger gap: when its transfer fails, it keeps its
// old place and bytes; otherwise it moves whole.
TEST_F(CompactionTest, ALargeEntryMovesWholeOrKeepsItsPlace) {
    const ArchiveBuilder builder = ArchiveBuilder()
                                       .addUnreferencedData(pattern(140000, 'g'))
                                       .add("large", 1, 0, pattern(2 * 65536 + 100, 'L'));
    for (const FaultPoint point : {FaultPoint::read, FaultPoint::write}) {
        for (const bool failing : {true, false}) {
            SCOPED_TRACE(testing::Message() << (point == FaultPoint::read ? "read" : "write")
                                            << (failing ? " failing" : ""));
            auto archive = build(builder);
            ASSERT_TRUE(archive);
            const std::uint64_t before = archive->joinedRecords()[0].dataOffset;
            if (failing) platform::injectFault(point, 1, true);
            EXPECT_EQ(archive->compress(recordCall, &calls), !failing);
            platform::clearFaults();
            EXPECT_EQ(archive->joinedRecords()[0].dataOffset, failing ? before : 64u);
            archive.reset();
            EXPECT_EQ(reopenedData(), builderData(builder));
        }
    }
}

TEST_F(CompactionTest, SizeZeroRecordsTakeTheWritePositionAndEqualOffsetsComeInReverse) {
    // "b" and the two empty records share the offset 94, behind a gap.
    ArchiveBuilder builder = ArchiveBuilder()
                                 .add("a", 1, 0, pattern(10, 'a'))
                                 .addUnreferencedData(pattern(20, 'x'))
                                 .add("b", 1, 0, pattern(5, 'b'));
    for (const char* name : {"y", "z"}) {
        IndexRecord empty = makeRecord(name, 1, 0);
        empty.dataOffset = 94;
        builder.addRecord(empty);
    }
    auto archive = build(builder);
    ASSERT_TRUE(archive);

    ASSERT_TRUE(archive->compress(recordCall, &calls));

    // Index order a, b, y, z: the three at 94 come as z, y, b.
    EXPECT_EQ(calls, (std::vector<Call>{{0, 4, "a"}, {1, 4, "z"}, {2, 4, "y"}, {3, 4, "b"}}));
    for (const IndexRecord& record : archive->joinedRecords()) {
        EXPECT_EQ(record.dataOffset, nameOf(record) == "a" ? 64u : 74u) << nameOf(record);
    }
    EXPECT_EQ(archive->header().indexOffset, 79u);
    ASSERT_TRUE(archive->flush());
    archive.reset();
    EXPECT_EQ(reopenedData(), builderData(builder));
}

TEST_F(CompactionTest, AnEmptyArchiveShrinksToItsHeader) {
    auto archive = build(ArchiveBuilder().addUnreferencedData(pattern(500, 'x')));
    ASSERT_TRUE(archive);

    EXPECT_TRUE(archive->compress(recordCall, &calls));
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(archive->header().indexOffset, 64u);
    archive.reset();
    EXPECT_EQ(readFileBytes(path()).size(), 64u);
}

TEST_F(CompactionTest, AThrowingCallbackIsIgnored) {
    const ArchiveBuilder builder = ArchiveBuilder()
                                       .addUnreferencedData(pattern(50, 'x'))
                                       .add("a", 1, 0, pattern(10, 'a'))
                                       .add("b", 1, 0, pattern(10, 'b'));
    auto archive = build(builder);
    ASSERT_TRUE(archive);
    DebugLineCapture capture;

    EXPECT_TRUE(archive->compress(throwingCallback, nullptr));
    EXPECT_TRUE(capture.lines().empty());
    EXPECT_TRUE(packedInOrder(archive->joinedRecords(), {"a", "b"}));
}

// After compaction and a flush a fresh open finds the same records with new
// offsets, each reading back its bytes, and nothing but header, packed data
// and index in the file.
TEST_F(CompactionTest, AReopenAfterFlushFindsTheSameRecordsPacked) {
    ArchiveBuilder builder = ArchiveBuilder()
                                 .add("keep", 7, 0x0407, pattern(1000, 'k'))
                                 .addUnreferencedData(pattern(3000, 'x'))
                                 .add("keep", 7, 0x0807, pattern(70000, 'K'))
                                 .addUnreferencedData(pattern(10, 'y'))
                                 .add("sixteen-chars-ab", 256, 0, pattern(1, 's'))
                                 .add("empty", 1, 0, "");
    IndexRecord compressed = makeRecord("packed", 3, 0x0409);
    compressed.compression = 5;
    compressed.timestamp = 0x01D9'1234'5678'9ABCull;
    compressed.dataOffset = builder.indexOffset();
    compressed.size = 200;
    builder.addRecord(compressed).addUnreferencedData(pattern(200, 'p'));
    auto archive = build(builder);
    ASSERT_TRUE(archive);
    std::vector<IndexRecord> before = archive->joinedRecords();

    ASSERT_TRUE(archive->compress(recordCall, &calls));
    ASSERT_TRUE(archive->flush());
    archive.reset();

    auto reopened = openFile(path(), true);
    ASSERT_TRUE(reopened);
    const std::vector<IndexRecord> after = reopened->joinedRecords();
    const std::uint64_t indexOffset = reopened->header().indexOffset;
    reopened.reset();
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < after.size(); ++i) {
        IndexRecord expected = before[i];
        expected.dataOffset = after[i].dataOffset;
        EXPECT_EQ(after[i], expected) << nameOf(after[i]);
    }
    EXPECT_EQ(entryData(after, readFileBytes(path())), builderData(builder));
    const std::uint64_t live = liveBytes(after);
    EXPECT_EQ(indexOffset, 64u + live);
    EXPECT_EQ(readFileBytes(path()).size(), 64u + live + 64u * after.size());
}

// Entries behind gaps larger than any of them, so that no entry's old and new
// places overlap: "a" moves by one gap, "b" and "c" by both, together.
ArchiveBuilder threeBehindAGap() {
    return ArchiveBuilder()
        .addUnreferencedData(pattern(140000, 'x'))
        .add("a", 1, 0, pattern(100, 'a'))
        .addUnreferencedData(pattern(70000, 'y'))
        .add("b", 1, 0, pattern(2 * 65536 + 7, 'b'))
        .add("c", 1, 0, pattern(10, 'c'));
}

TEST_F(CompactionTest, AnArchiveOpenedForReadingFailsAtItsFirstWriteWithNothingMoved) {
    const ArchiveBuilder builder = threeBehindAGap();
    builder.writeTo(path());
    auto archive = openFile(path(), false);
    ASSERT_TRUE(archive);
    const std::vector<IndexRecord> before = archive->joinedRecords();
    DebugLineCapture capture;

    EXPECT_FALSE(archive->compress(recordCall, &calls));

    EXPECT_EQ(capture.lines(), compressLine);
    EXPECT_EQ(archive->joinedRecords(), before);
    EXPECT_EQ(calls.size(), 1u);
    archive.reset();
    EXPECT_EQ(readFileBytes(path()), builder.bytes());
}

// Refusals before the work starts change nothing, in memory or in the file.
TEST_F(CompactionTest, ARefusalBeforeTheFirstMoveChangesNothing) {
    const ArchiveBuilder builder = threeBehindAGap();
    enum class Refusal { headerLockHeld, lockRefused, noPages, noCallback };
    for (const Refusal refusal :
         {Refusal::headerLockHeld, Refusal::lockRefused, Refusal::noPages, Refusal::noCallback}) {
        SCOPED_TRACE(static_cast<int>(refusal));
        auto archive = build(builder);
        ASSERT_TRUE(archive);
        const std::vector<IndexRecord> before = archive->joinedRecords();
        CompressCallback callback = recordCall;
        switch (refusal) {
            case Refusal::headerLockHeld:
                // Locks of one handle must not overlap either.
                archive->acquireHeaderLock();
                break;
            case Refusal::lockRefused:
                platform::injectFault(FaultPoint::lock, 1);
                break;
            case Refusal::noPages:
                platform::injectFault(FaultPoint::pages, 1);
                break;
            case Refusal::noCallback:
                callback = nullptr;
                break;
        }
        {
            DebugLineCapture capture;
            EXPECT_FALSE(archive->compress(callback, &calls));
            EXPECT_EQ(capture.lines(), compressLine);
        }
        if (refusal == Refusal::headerLockHeld) archive->releaseHeaderLock();
        EXPECT_TRUE(calls.empty());
        EXPECT_EQ(archive->joinedRecords(), before);
        EXPECT_EQ(archive->header().indexOffset, builder.indexOffset());
        EXPECT_FALSE(archive->changed());
        platform::clearFaults();
        archive.reset();
        EXPECT_EQ(readFileBytes(path()), builder.bytes());
    }
}

}  // namespace
}  // namespace tl2::test
