// The index iterator: a walk over every record with every field, what it does
// where there is no record, how move clamps, and how its lock nests.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "archive_api_fixture.h"
#include "archive_builder.h"
#include "entry_streams.h"
#include "index_lock_probe.h"

namespace tl2::test {
namespace {

class IndexIteratorTest : public ArchiveApiTest {
protected:
    // A failed creation is only recorded here and does not end the test, so callers assert on the
    // returned handle before they use it.
    Held<IndexIterator> iterate(Archive& archive) {
        IndexIterator* iterator = nullptr;
        EXPECT_TRUE(archive.createIndexIterator(&iterator));
        return Held<IndexIterator>(iterator);
    }

    // Records named "0", "1", ... of one byte each.
    Held<Archive> openNumbered(int count, OpenMode mode) {
        // The counts used in these tests run from 1 to 3, so each name is a single digit and
        // equals the record's position in the index.
        ArchiveBuilder builder;
        for (int i = 0; i < count; ++i) {
            builder.add(std::to_string(i).c_str(), 1, 0, "x");
        }
        builder.writeTo(path());
        return open(mode, path());
    }
};

// The current record's number in an archive from openNumbered, or "end".
std::string whereIs(IndexIterator& iterator) {
    // The end has no name to read: getName would fail there and record a false failure, so eof is
    // asked first.
    if (iterator.eof()) {
        return "end";
    }
    // getName writes 16 bytes and no terminator for a full name; the zeroed 17th byte ends the
    // string in that case.
    char name[17] = {};
    EXPECT_TRUE(iterator.getName(name));
    return name;
}

TEST_F(IndexIteratorTest, WalksTheIndexInOrderHandingOutEveryField) {
    IndexRecord full = makeRecord("sixteen chars!!!", 256, 0x0C07);
    // The runs of data touch without overlapping: 64 + 3 = 67 is where the next one starts, and 67
    // + 5 = 72 the one after it.
    full.dataOffset = 64;
    full.size = 3;
    // Each byte differs, so a lost half or a swapped byte order would show in the comparison.
    full.timestamp = 0x0102030405060708;
    full.encryption = toTextField("encryption info");
    IndexRecord english = makeRecord("b", 1, 0x0409);
    english.dataOffset = 67;
    english.size = 5;
    english.timestamp = 42;
    IndexRecord packed = makeRecord("c", 1, 0);
    packed.dataOffset = 72;
    packed.compression = 9;  // no handler registered
    // The records are added as "c", "b" and the full name, which is not index order, so a walk in
    // the order of adding would fail.
    const ArchiveBuilder builder = ArchiveBuilder()
                                       .addUnreferencedData("abcdefgh")
                                       .addRecord(packed)
                                       .addRecord(english)
                                       .addRecord(full);
    // The low ten bits of 0x0C07 are 7 and the bits above them 3; 7 * 64 + 3 is 0x01C3. Pinning
    // the stored key here makes the later getLanguage check prove the way back.
    ASSERT_EQ(full.languageKey, 0x01C3u);
    builder.writeTo(path());
    Held<Archive> archive = open(OpenMode::openRead, path());
    ASSERT_TRUE(archive);
    Held<IndexIterator> iterator = iterate(*archive);
    ASSERT_TRUE(iterator);

    // In index order: "b", "c", then the full name (type 256 does not count
    // before the name).
    const std::vector<IndexRecord> expected = builder.indexRecords();
    const Bytes file = builder.bytes();
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(iterator->bof(), i == 0);
        EXPECT_FALSE(iterator->eof());
        char name[17];
        // The guard byte shows whether getName writes past its 16 bytes.
        name[16] = '#';
        char encryption[16];
        std::uint32_t type = 0, compression = 0, size = 0, language = 0;
        std::uint64_t timestamp = 0;
        ASSERT_TRUE(iterator->getName(name));
        ASSERT_TRUE(iterator->getType(&type));
        ASSERT_TRUE(iterator->getCompression(&compression));
        ASSERT_TRUE(iterator->getEncryption(encryption));
        ASSERT_TRUE(iterator->getSize(&size));
        ASSERT_TRUE(iterator->getTimestamp(&timestamp));
        ASSERT_TRUE(iterator->getLanguage(&language));
        // Compared as 16 raw bytes, because the full name has no terminator for a string
        // comparison to stop at.
        EXPECT_EQ(0, std::memcmp(name, expected[i].name.data(), 16));
        EXPECT_EQ(name[16], '#') << "16 bytes, no more";
        EXPECT_EQ(type, expected[i].type);
        EXPECT_EQ(compression, expected[i].compression);
        EXPECT_EQ(0, std::memcmp(encryption, expected[i].encryption.data(), 16));
        EXPECT_EQ(size, expected[i].size);
        EXPECT_EQ(timestamp, expected[i].timestamp);
        // The index stores the key while getLanguage hands out the language, so the expected value
        // is converted first.
        EXPECT_EQ(language, fromLanguageKey(expected[i].languageKey));

        EntryReader* reader = nullptr;
        if (compression == 0) {
            ASSERT_TRUE(iterator->open(&reader));
            // Owns the reader from here on, so it is dropped at the end of each round.
            Held<EntryReader> held(reader);
            const auto first = file.begin() + static_cast<std::ptrdiff_t>(expected[i].dataOffset);
            EXPECT_EQ(readToEnd(*reader), std::string(first, first + expected[i].size));
        } else {
            // Without a handler for compression 9 the open fails and leaves the out pointer null,
            // while the getters above still work on that record.
            EXPECT_FALSE(iterator->open(&reader));
            EXPECT_EQ(reader, nullptr);
        }
        // From the last record this steps to the position behind it, which is valid for move and
        // is where eof turns true.
        EXPECT_TRUE(iterator->move(1));
    }
    EXPECT_TRUE(iterator->eof());
    EXPECT_FALSE(iterator->bof());

    // Three records leave the iterator at position 3; one step back is position 2, the full name.
    iterator->move(-1);
    char name[16];
    std::uint32_t language = 0;
    ASSERT_TRUE(iterator->getName(name));
    EXPECT_EQ(std::memchr(name, 0, 16), nullptr) << "a full name has no terminator";
    ASSERT_TRUE(iterator->getLanguage(&language));
    EXPECT_EQ(language, 0x0C07u) << "the language that became key 0x01C3";
}

TEST_F(IndexIteratorTest, WhereThereIsNoRecordTheGettersFailAndOnlyGetNameSaysSo) {
    Held<Archive> archive = open(OpenMode::createEdit, path());
    ASSERT_TRUE(archive);
    Held<IndexIterator> iterator = iterate(*archive);
    ASSERT_TRUE(iterator);
    EXPECT_TRUE(iterator->bof());
    EXPECT_TRUE(iterator->eof());

    // Set up before the getters so that it sees the lines of all eight calls; the 77s and the '#'
    // show below that a failing getter leaves its output alone.
    DebugLineCapture capture;
    char bytes[16] = {'#'};
    std::uint32_t value = 77;
    std::uint64_t timestamp = 77;
    EntryReader* reader = nullptr;
    EXPECT_FALSE(iterator->getName(bytes));
    EXPECT_FALSE(iterator->getType(&value));
    EXPECT_FALSE(iterator->getCompression(&value));
    EXPECT_FALSE(iterator->getEncryption(bytes));
    EXPECT_FALSE(iterator->getSize(&value));
    EXPECT_FALSE(iterator->getTimestamp(&timestamp));
    EXPECT_FALSE(iterator->getLanguage(&value));
    EXPECT_FALSE(iterator->open(&reader));
    // Comparing the whole list also proves that the other seven calls wrote no line.
    EXPECT_EQ(capture.lines(), std::vector<std::string>{"Exception in getName.\n"});
    EXPECT_EQ(bytes[0], '#');
    EXPECT_EQ(value, 77u);
    EXPECT_EQ(timestamp, 77u);
    EXPECT_EQ(reader, nullptr);

    {
        // The getters gave the index lock back.
        IndexLockProbe probe(*archive);
        EXPECT_TRUE(probe.getsThrough());
    }
    // With no records the first position and the end are both 0, so every delta clamps to the same
    // place and move still reports success.
    for (const std::int32_t delta : {5, -5, 1}) {
        EXPECT_TRUE(iterator->move(delta));
        EXPECT_TRUE(iterator->bof() && iterator->eof()) << delta;
    }
}

TEST_F(IndexIteratorTest, AfterRemovalsItStandsBehindTheEndUntilItMoves) {
    Held<Archive> archive = openNumbered(3, OpenMode::openEdit2);
    ASSERT_TRUE(archive);
    Held<IndexIterator> iterator = iterate(*archive);
    ASSERT_TRUE(iterator);
    // Position 2 is record "2". The two removals leave it as the only record, at position 0, while
    // the iterator keeps its old position.
    iterator->move(2);
    ASSERT_TRUE(archive->deleteEntry(1, "0", 0));
    ASSERT_TRUE(archive->deleteEntry(1, "1", 0));
    EXPECT_TRUE(iterator->eof());
    std::uint32_t type = 0;
    EXPECT_FALSE(iterator->getType(&type));
    // Even a move by 0 clamps: position 2 becomes 1, the end of a one-record index. The step back
    // then reaches 0, record "2"; counted from the old position, 2 - 1 would still be the end.
    EXPECT_TRUE(iterator->move(0));
    EXPECT_EQ(whereIs(*iterator), "end");
    EXPECT_TRUE(iterator->move(-1));
    EXPECT_EQ(whereIs(*iterator), "2");
}

TEST_F(IndexIteratorTest, MoveClampsToTheIndexWithoutWrapping) {
    Held<Archive> archive = openNumbered(3, OpenMode::openRead);
    ASSERT_TRUE(archive);
    constexpr std::int32_t minimum = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t maximum = std::numeric_limits<std::int32_t>::max();
    struct Case {
        std::int32_t from;
        std::int32_t delta;
        const char* expected;
    };
    // A new iterator starts at 0, so "from" is the position itself and 3 is the end. The extremes
    // catch 32-bit arithmetic: 2 + 2147483647 would wrap to a negative number and clamp to "0"
    // instead of the end.
    const Case cases[] = {
        {0, 1, "1"},         {2, 1, "end"},     {3, 1, "end"},
        {3, -1, "2"},        {1, -5, "0"},      {0, maximum, "end"},
        {2, maximum, "end"}, {1, minimum, "0"}, {3, minimum, "0"},
    };
    for (const Case& c : cases) {
        Held<IndexIterator> iterator = iterate(*archive);
        ASSERT_TRUE(iterator);
        ASSERT_TRUE(iterator->move(c.from));
        EXPECT_TRUE(iterator->move(c.delta));
        EXPECT_EQ(whereIs(*iterator), c.expected) << "from " << c.from << " by " << c.delta;
    }
}

TEST_F(IndexIteratorTest, LockTakesTheIndexLockOnceHoweverDeeplyItNests) {
    Held<Archive> archive = openNumbered(1, OpenMode::openEdit2);
    ASSERT_TRUE(archive);
    Held<IndexIterator> iterator = iterate(*archive);
    ASSERT_TRUE(iterator);

    EXPECT_TRUE(iterator->lock());
    EXPECT_TRUE(iterator->lock());
    {
        // The probe's destructor joins its thread, so the last unlock has to come before this
        // scope closes, or the test would hang.
        IndexLockProbe probe(*archive);
        EXPECT_TRUE(probe.stillWaiting());
        EXPECT_TRUE(iterator->unlock());
        // getType takes the lock and gives it back, which must return the nesting to one and not
        // release it altogether.
        std::uint32_t type = 0;
        EXPECT_TRUE(iterator->getType(&type)) << "a getter nests inside the lock";
        EXPECT_TRUE(probe.stillWaiting()) << "one lock is still to be undone";
        EXPECT_TRUE(iterator->unlock());
        EXPECT_TRUE(probe.getsThrough());
    }

    // An unlock without a lock does nothing: the next lock holds again.
    EXPECT_TRUE(iterator->unlock());
    // If these two unlocks were counted, the depth would be -2 and the next lock would only raise
    // it to -1, leaving the index open to the probe.
    EXPECT_TRUE(iterator->unlock());
    EXPECT_TRUE(iterator->lock());
    {
        IndexLockProbe probe(*archive);
        EXPECT_TRUE(probe.stillWaiting());
        EXPECT_TRUE(iterator->unlock());
        EXPECT_TRUE(probe.getsThrough());
    }

    // Dropping the iterator between lock and unlock gives the lock back.
    EXPECT_TRUE(iterator->lock());
    EXPECT_TRUE(iterator->lock());
    // Two locks are outstanding here, so the drop has to release the index lock whatever the
    // depth.
    iterator.reset();
    IndexLockProbe probe(*archive);
    EXPECT_TRUE(probe.getsThrough());
}

TEST_F(IndexIteratorTest, OnAnArchiveOpenedForReadingLockCountsButTakesNothing) {
    Held<Archive> archive = openNumbered(1, OpenMode::openRead);
    ASSERT_TRUE(archive);
    Held<IndexIterator> iterator = iterate(*archive);
    ASSERT_TRUE(iterator);
    EXPECT_TRUE(iterator->lock());
    {
        // The same probe waits when an archive opened for editing is locked, as the test before
        // this one shows.
        IndexLockProbe probe(*archive);
        EXPECT_TRUE(probe.getsThrough());
    }
    EXPECT_TRUE(iterator->unlock());
}

TEST_F(IndexIteratorTest, AnIteratorKeepsItsArchiveOpenUntilItIsDropped) {
    Held<Archive> archive = openNumbered(2, OpenMode::openRead);
    ASSERT_TRUE(archive);
    Held<IndexIterator> iterator = iterate(*archive);
    ASSERT_TRUE(iterator);
    // Drops only the test's own reference; the iterator's keeps the file open and readable until
    // it is dropped too.
    archive.reset();
    EXPECT_FALSE(fileIsClosed(path()));
    iterator->move(1);
    EXPECT_EQ(whereIs(*iterator), "1");
    iterator.reset();
    EXPECT_TRUE(fileIsClosed(path()));
}

}  // namespace
}  // namespace tl2::test
