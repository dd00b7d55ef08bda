// The entry writer as a stream in memory: writing, reading back, seeking and
// overwriting; the timestamp it gives its record; the 1 GiB limit; and a
// write that cannot obtain a block.
#include <gtest/gtest.h>
#include <tl2/platform/fault_injection.h>
#include <tl2/platform/system.h>

#include <cstring>
#include <limits>
#include <string>

#include "archive_api_fixture.h"
#include "archive_builder.h"
#include "entries/writer_blocks.h"
#include "entry_streams.h"

namespace tl2::test {
namespace {

// Gives each test a new archive opened for editing. The archive is a member so that a test can
// reset it and open the same path again to see what reached the file.
class EntryWriterTest : public ArchiveApiTest {
protected:
    void SetUp() override {
        archive = open(OpenMode::createEdit, path());
        ASSERT_TRUE(archive);
    }

    // A failed start is only recorded here and the empty holder is still returned, so a test must
    // assert the writer before it uses it.
    Held<EntryWriter> createEntry(const char* name) {
        EntryWriter* writer = nullptr;
        EXPECT_TRUE(archive->createEntry(1, name, 0, 0, &writer)) << name;
        return Held<EntryWriter>(writer);
    }

    Held<Archive> archive;
};

std::uint32_t positionOf(EntryWriter& writer) {
    // Preset to an unlikely value, so that a tell which succeeds without storing a position does
    // not pass for position 0.
    std::uint32_t position = 0xDEAD;
    EXPECT_TRUE(writer.tell(&position));
    return position;
}

// Measures by seeking to the end and then restores the position, so a test can call it between
// writes. The cast back to a signed offset fits because entries stay within 1 GiB.
std::uint32_t sizeOf(EntryWriter& writer) {
    std::uint32_t position = 0;
    EXPECT_TRUE(writer.tell(&position));
    EXPECT_TRUE(writer.seek(0, seekFromEnd));
    const std::uint32_t size = positionOf(writer);
    EXPECT_TRUE(writer.seek(static_cast<std::int32_t>(position), seekFromStart));
    return size;
}

// Leaves the position at the end of the entry. Pieces of 1000 bytes do not line up with the
// 65536-byte blocks: the read of bytes 65000 to 65999 crosses from block 0 into block 1. A failed
// read yields a text that matches no expected content.
std::string contentOf(EntryWriter& writer) {
    EXPECT_TRUE(writer.seek(0, seekFromStart));
    return readToEnd(writer, 1000).value_or("<read failed>");
}

bool writeAll(EntryWriter& writer, const std::string& data) {
    std::uint32_t written = 0;
    return writer.write(static_cast<std::uint32_t>(data.size()), data.data(), &written) &&
           written == data.size();
}

TEST_F(EntryWriterTest, HoldsWhatWasWrittenAndOverwritesInPlace) {
    Held<EntryWriter> writer = createEntry("entry");
    ASSERT_TRUE(writer);
    std::string expected = patternBytes(70000, 1);
    ASSERT_TRUE(writeAll(*writer, expected));
    EXPECT_EQ(positionOf(*writer), 70000u);
    EXPECT_EQ(contentOf(*writer), expected);
    char buffer[8];
    // contentOf left the position at the end. The 99 shows that read itself stores the 0, and that
    // reading at the end counts as success.
    std::uint32_t got = 99;
    EXPECT_TRUE(writer->read(sizeof buffer, buffer, &got));
    EXPECT_EQ(got, 0u) << "at the end";

    // Over the boundary of blocks 0 and 1, inside the entry: the size stays.
    ASSERT_TRUE(writer->seek(65530, seekFromStart));
    // Bytes 65530 to 65535 go to block 0 and the other four to block 1.
    ASSERT_TRUE(writeAll(*writer, "0123456789"));
    expected.replace(65530, 10, "0123456789");
    EXPECT_EQ(sizeOf(*writer), 70000u);
    EXPECT_EQ(contentOf(*writer), expected);

    // Running past the end grows the entry by what lies beyond it.
    ASSERT_TRUE(writer->seek(-5, seekFromEnd));
    ASSERT_TRUE(writeAll(*writer, "abcdefghij"));
    // The write starts at 70000 - 5 = 69995: five bytes replace old ones and five are new, which
    // makes 70005.
    expected.replace(69995, 5, "abcdefghij");
    EXPECT_EQ(sizeOf(*writer), 70005u);
    EXPECT_EQ(contentOf(*writer), expected);

    // Seeking never passes the end, so no write leaves a gap.
    EXPECT_TRUE(writer->seek(100, seekFromEnd));
    EXPECT_EQ(positionOf(*writer), 70005u);
    EXPECT_TRUE(writer->seek(-1, seekFromStart));
    EXPECT_EQ(positionOf(*writer), 70005u);
    // 3 is no known origin, so this seek fails and must leave the position alone.
    EXPECT_FALSE(writer->seek(0, 3));
    EXPECT_EQ(positionOf(*writer), 70005u);
}

// Each entry is stamped in a different way and then dropped, which commits its record. Times taken
// from the clock cannot be known exactly, so they are checked against readings made just before
// and just after.
TEST_F(EntryWriterTest, TheRecordTakesTheTimeOfTheLastWriteOrSetTimestamp) {
    const auto now = [] { return platform::systemTimeAsFileTime(); };
    struct Times {
        std::uint64_t earliest;
        std::uint64_t latest;
    };
    const std::uint64_t created = now();
    // Never written nor stamped: the time createEntry gave its prototype.
    { Held<EntryWriter> writer = createEntry("untouched"); }
    const Times untouched{created, now()};

    Held<EntryWriter> stamped = createEntry("stamped");
    ASSERT_TRUE(writeAll(*stamped, "data"));
    // The low half comes first: these two arguments make 0x0123456789ABCDEF. The call follows the
    // write because the later of the two decides.
    ASSERT_TRUE(stamped->setTimestamp(0x89ABCDEF, 0x01234567));
    stamped.reset();

    Held<EntryWriter> written = createEntry("written");
    // A timestamp of 5 lies far before any current clock reading, so the record can fall within
    // the window only if the write after it replaced the stamp.
    ASSERT_TRUE(written->setTimestamp(5, 0));
    const std::uint64_t beforeWrite = now();
    ASSERT_TRUE(writeAll(*written, "data"));
    written.reset();
    const Times afterSetTimestamp{beforeWrite, now()};

    Held<EntryWriter> empty = createEntry("zero");
    ASSERT_TRUE(empty->setTimestamp(5, 0));
    const std::uint64_t beforeEmptyWrite = now();
    std::uint32_t count = 99;
    // With a count of 0 a null buffer is accepted, and the count of bytes written is still stored.
    EXPECT_TRUE(empty->write(0, nullptr, &count));
    EXPECT_EQ(count, 0u);
    empty.reset();
    const Times emptyWrite{beforeEmptyWrite, now()};

    IndexIterator* raw = nullptr;
    ASSERT_TRUE(archive->createIndexIterator(&raw));
    Held<IndexIterator> iterator(raw);
    // Index order: stamped, untouched, written, zero.
    std::uint64_t timestamps[4] = {};
    // A new iterator already stands on the first record, so the timestamp is read before each
    // move.
    for (std::uint64_t& timestamp : timestamps) {
        ASSERT_TRUE(iterator->getTimestamp(&timestamp));
        iterator->move(1);
    }
    EXPECT_EQ(timestamps[0], 0x0123456789ABCDEFull);
    // Both ends belong to the range, since two clock readings in quick succession can be equal.
    const auto within = [](std::uint64_t time, Times range) {
        return range.earliest <= time && time <= range.latest;
    };
    EXPECT_TRUE(within(timestamps[1], untouched)) << timestamps[1];
    EXPECT_TRUE(within(timestamps[2], afterSetTimestamp)) << timestamps[2];
    EXPECT_TRUE(within(timestamps[3], emptyWrite)) << "a write of nothing stamps the time too";
}

TEST_F(EntryWriterTest, AWritePast1GiBIsRefusedWholeWithoutTouchingMemory) {
    Held<EntryWriter> writer = createEntry("limit");
    ASSERT_TRUE(writer);
    ASSERT_TRUE(writeAll(*writer, std::string(100, 'x')));
    // Low half 1 and high half 2 make 0x200000001, the value the record must still carry after the
    // refused writes.
    ASSERT_TRUE(writer->setTimestamp(1, 2));
    // The buffer is small: a write that went ahead would read far past it.
    const char buffer[16] = {};
    constexpr std::uint32_t oneGiB = 1u << 30;
    struct Case {
        std::uint32_t position;
        std::uint32_t count;
    };
    // The first two cases end one byte past the limit: 0 + (1 GiB + 1) and 100 + (1 GiB - 99). In
    // the third, 100 + 4294967245 is 4294967345, which 32 bits would cut to 49, so a check done in
    // 32 bits would let it through.
    const Case cases[] = {
        {0, oneGiB + 1},
        {100, oneGiB - 99},
        {100, std::numeric_limits<std::uint32_t>::max() - 50},  // wraps in 32 bits
    };
    // A refusal is silent, unlike a write that runs out of blocks, which leaves a debug line.
    DebugLineCapture capture;
    for (const Case& c : cases) {
        ASSERT_TRUE(writer->seek(static_cast<std::int32_t>(c.position), seekFromStart));
        std::uint32_t written = 99;
        EXPECT_FALSE(writer->write(c.count, buffer, &written)) << c.position << " " << c.count;
        EXPECT_EQ(written, 0u);
        EXPECT_EQ(positionOf(*writer), c.position);
    }
    EXPECT_EQ(sizeOf(*writer), 100u);
    EXPECT_TRUE(capture.lines().empty());
    // Dropping the writer commits the entry, so that the iterator finds its record.
    writer.reset();

    IndexIterator* raw = nullptr;
    ASSERT_TRUE(archive->createIndexIterator(&raw));
    Held<IndexIterator> iterator(raw);
    std::uint64_t timestamp = 0;
    ASSERT_TRUE(iterator->getTimestamp(&timestamp));
    EXPECT_EQ(timestamp, 0x200000001ull) << "a refused write does not stamp the time";
}

// Blocks go back to the archive's pool and serve the next writer without
// new pages (which fail from the second writer's start on); only once the
// pool is empty are pages asked for.
TEST(WriterBlocks, GiveTheirBlocksBackForTheNextWriter) {
    const std::string data = patternBytes(70000, 3);
    // Declared before both WriterBlocks, so it is destroyed after them and can still take their
    // blocks back.
    BlockPool pool;
    {
        WriterBlocks blocks(pool);
        ASSERT_EQ(blocks.copyIn(0, data.data(), 70000), 70000u);
        EXPECT_EQ(blocks.heldBlocks(), 2u);
        std::string back(100, '\0');
        // Bytes 65500 to 65535 come from block 0, the other 64 from block 1.
        blocks.copyOut(65500, back.data(), 100);
        EXPECT_EQ(back, data.substr(65500, 100)) << "across the blocks' boundary";
    }

    // The first WriterBlocks is gone by now, so the pool holds two blocks, just what 70000 bytes
    // need.
    platform::injectFault(platform::FaultPoint::pages, 1, true);
    const std::string other = patternBytes(70000, 4);
    WriterBlocks again(pool);
    EXPECT_EQ(again.copyIn(0, other.data(), 70000), 70000u);
    std::string back(100, '\0');
    again.copyOut(65500, back.data(), 100);
    EXPECT_EQ(back, other.substr(65500, 100)) << "the pooled blocks hold the new data";
    // Block 1 has room from 70000 up to 131072, so 61072 bytes are copied before the third block
    // is refused. copyIn reports that partial count.
    EXPECT_EQ(again.copyIn(70000, other.data(), 70000), 131072u - 70000) << "a third block";
    EXPECT_EQ(again.heldBlocks(), 2u);
    // Only EXPECTs stand between the injection and this call: an ASSERT that returned early would
    // leave the fault set for later tests.
    platform::clearFaults();
}

TEST_F(EntryWriterTest, AWriteEndsAtABlockItCannotObtainAndTheEntryEndsThere) {
    const std::string data = patternBytes(70100, 2);
    {
        Held<EntryWriter> writer = createEntry("entry");
        ASSERT_TRUE(writer);
        ASSERT_TRUE(writeAll(*writer, data.substr(0, 100)));
        // Set only after the first write, which needed pages for block 0. The next write fills
        // that block from byte 100 on, 65436 bytes, and fails on asking for block 1.
        platform::injectFault(platform::FaultPoint::pages, 1);  // block 1
        DebugLineCapture capture;
        std::uint32_t written = 0;
        EXPECT_FALSE(writer->write(70000, data.data() + 100, &written));
        EXPECT_EQ(capture.lines(), std::vector<std::string>{"Exception in write.\n"});
        EXPECT_EQ(written, 65536u - 100);
        EXPECT_EQ(positionOf(*writer), 65536u);
        EXPECT_EQ(sizeOf(*writer), 65536u) << "no zeros stand in for what was not copied";
    }
    // The writer's drop at the end of the scope has committed the shortened entry. Flushing,
    // closing and opening again shows that the file holds exactly the bytes that were copied.
    EXPECT_TRUE(archive->flush());
    archive.reset();

    archive = open(OpenMode::openRead, path());
    ASSERT_TRUE(archive);
    EXPECT_EQ(readEntry(*archive, 1, "entry"), data.substr(0, 65536));
}

}  // namespace
}  // namespace tl2::test
