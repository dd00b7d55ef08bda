// The entry reader: reading in pieces to the end of an entry, seeking, what a
// failed or short file read gives, and the reference it keeps on its archive.
#include <gtest/gtest.h>
#include <tl2/platform/fault_injection.h>

#include <filesystem>
#include <limits>
#include <string>

#include "archive_api_fixture.h"
#include "archive_builder.h"
#include "entry_streams.h"

namespace tl2::test {
namespace {

class EntryReaderTest : public ArchiveApiTest {
protected:
    // An archive with "text" (11 bytes, behind "data" of 4) and an empty entry.
    Held<Archive> openSample() {
        // Written back to back behind the 64-byte header: "data" at 64, "text" at 68, and "empty"
        // at 79 with no bytes. Having another entry in front makes a read that forgets the entry's
        // offset return the wrong text.
        ArchiveBuilder()
            .add("data", 1, 0, "1234")
            .add("text", 1, 0, "hello world")
            .add("empty", 1, 0, "")
            .writeTo(path());
        return open(OpenMode::openRead, path());
    }

    // Gives an empty holder when the entry is not found; the expectation records the failure but
    // goes on, so callers assert before they use the reader.
    Held<EntryReader> openEntry(Archive& archive, const char* name) {
        EntryReader* reader = nullptr;
        EXPECT_TRUE(archive.openEntry(1, name, &reader)) << name;
        return Held<EntryReader>(reader);
    }
};

std::uint32_t positionOf(EntryReader& reader) {
    // A value no position in these entries can have, so a tell that returns true without setting
    // it is noticed.
    std::uint32_t position = 0xDEAD;
    EXPECT_TRUE(reader.tell(&position));
    return position;
}

TEST_F(EntryReaderTest, ReadsInPiecesAndReportsTheEndAsTrueWithNothing) {
    Held<Archive> archive = openSample();
    ASSERT_TRUE(archive);
    Held<EntryReader> reader = openEntry(*archive, "text");
    ASSERT_TRUE(reader);
    char buffer[32] = {};
    // Starts at 99 so that the count of 0 must come from the read itself.
    std::uint32_t got = 99;

    // A read of nothing does not touch the file.
    platform::injectFault(platform::FaultPoint::read, 1, true);
    EXPECT_TRUE(reader->read(0, buffer, &got));
    EXPECT_EQ(got, 0u);
    // The fault lasts until it is cleared; left in place it would fail the real reads below.
    platform::clearFaults();

    EXPECT_TRUE(reader->read(4, buffer, &got));
    EXPECT_EQ(std::string(buffer, got), "hell");
    EXPECT_TRUE(reader->read(sizeof buffer, buffer, &got));
    EXPECT_EQ(std::string(buffer, got), "o world") << "exactly the rest";
    EXPECT_EQ(positionOf(*reader), 11u);
    got = 99;
    // At the end a read succeeds with a count of 0, and this is what readToEnd stops on; a failure
    // returns false instead.
    EXPECT_TRUE(reader->read(sizeof buffer, buffer, &got));
    EXPECT_EQ(got, 0u);

    Held<EntryReader> empty = openEntry(*archive, "empty");
    ASSERT_TRUE(empty);
    got = 99;
    EXPECT_TRUE(empty->read(sizeof buffer, buffer, &got));
    EXPECT_EQ(got, 0u);
}

TEST_F(EntryReaderTest, SeekClampsToTheEntryAndTheNextReadStartsThere) {
    Held<Archive> archive = openSample();
    ASSERT_TRUE(archive);
    constexpr std::int32_t minimum = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t maximum = std::numeric_limits<std::int32_t>::max();
    struct Case {
        std::uint32_t from;
        std::int32_t offset;
        std::uint32_t origin;
        std::uint32_t expected;  // the entry holds 11 bytes
    };
    // An offset of -1 from the start lands at 11, not 0, as the unsigned value 0xFFFFFFFF would.
    // The extreme offsets check the arithmetic: 4 + 2147483647 does not fit in 32 signed bits, yet
    // must clamp to 11, and the minimum, whose negation does not fit either, must clamp to 0.
    const Case cases[] = {
        {3, 7, seekFromStart, 7},          {3, 20, seekFromStart, 11},
        {3, -1, seekFromStart, 11},        {4, 3, seekFromCurrent, 7},
        {2, -3, seekFromCurrent, 0},       {4, 100, seekFromCurrent, 11},
        {4, maximum, seekFromCurrent, 11}, {4, minimum, seekFromCurrent, 0},
        {0, -4, seekFromEnd, 7},           {0, -11, seekFromEnd, 0},
        {0, -12, seekFromEnd, 0},          {0, minimum, seekFromEnd, 0},
        {0, 5, seekFromEnd, 11},
    };
    for (const Case& c : cases) {
        Held<EntryReader> reader = openEntry(*archive, "text");
        ASSERT_TRUE(reader);
        ASSERT_TRUE(reader->seek(static_cast<std::int32_t>(c.from), seekFromStart));
        EXPECT_TRUE(reader->seek(c.offset, c.origin));
        EXPECT_EQ(positionOf(*reader), c.expected)
            << "from " << c.from << " by " << c.offset << " origin " << c.origin;
        char buffer[16];
        std::uint32_t got = 0;
        // Checks that the position reported is the one used: from 7 the read gives "orld". From 11
        // it gives nothing, and substr(11) is still valid there and empty.
        ASSERT_TRUE(reader->read(sizeof buffer, buffer, &got));
        EXPECT_EQ(std::string(buffer, got), std::string("hello world").substr(c.expected));
    }

    Held<EntryReader> reader = openEntry(*archive, "text");
    ASSERT_TRUE(reader);
    ASSERT_TRUE(reader->seek(3, seekFromStart));
    // 3 is none of the origins: the seek is refused and the position stays.
    EXPECT_FALSE(reader->seek(0, 3));
    EXPECT_EQ(positionOf(*reader), 3u);
}

TEST_F(EntryReaderTest, AFailedReadReturnsFalseAndTheNextOneGoesOn) {
    Held<Archive> archive = openSample();
    ASSERT_TRUE(archive);
    Held<EntryReader> reader = openEntry(*archive, "text");
    ASSERT_TRUE(reader);
    char buffer[32];
    std::uint32_t got = 99;

    // Without the third argument the fault strikes a single time, so the second read below goes
    // through.
    platform::injectFault(platform::FaultPoint::read, 1);
    DebugLineCapture capture;
    EXPECT_FALSE(reader->read(sizeof buffer, buffer, &got));
    EXPECT_EQ(got, 0u);
    // The position has not moved, so the retry returns the entry from its first byte. The failure
    // shows in the return value alone, with no debug line.
    EXPECT_EQ(positionOf(*reader), 0u);
    EXPECT_TRUE(capture.lines().empty());

    EXPECT_TRUE(reader->read(sizeof buffer, buffer, &got));
    EXPECT_EQ(std::string(buffer, got), "hello world");
}

TEST_F(EntryReaderTest, AShortReadReturnsFalseAndCountsWhatArrived) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows lets no one cut a file that a reader shares only for reading";
#endif
    Held<Archive> archive = openSample();
    ASSERT_TRUE(archive);
    Held<EntryReader> reader = openEntry(*archive, "text");
    ASSERT_TRUE(reader);
    // "text" lies at 68 ... 78; the file now ends after "hello".
    std::filesystem::resize_file(path(), 64 + 4 + 5);
    char buffer[32];
    std::uint32_t got = 0;

    // The entry still claims 11 bytes and only 5 arrive. The read fails, but the count and the
    // position take in those 5, so the caller can use them.
    EXPECT_FALSE(reader->read(sizeof buffer, buffer, &got)) << "not the end of the entry";
    EXPECT_EQ(std::string(buffer, got), "hello");
    EXPECT_EQ(positionOf(*reader), 5u);
    // False with a count of 0 is a failure; the true end of an entry gives true with 0.
    EXPECT_FALSE(reader->read(sizeof buffer, buffer, &got));
    EXPECT_EQ(got, 0u);
}

TEST_F(EntryReaderTest, AReaderKeepsItsArchiveOpenUntilItIsDropped) {
    Held<Archive> archive = openSample();
    ASSERT_TRUE(archive);
    Held<EntryReader> reader = openEntry(*archive, "text");
    ASSERT_TRUE(reader);
    // Gives up the test's own reference; the reader's is then the one that holds the file open.
    archive.reset();
    EXPECT_FALSE(fileIsClosed(path()));

    // Pieces of 3 need several file reads, all made after the test let go of the archive.
    EXPECT_EQ(readToEnd(*reader, 3), "hello world");
    reader.reset();
    EXPECT_TRUE(fileIsClosed(path()));
}

}  // namespace
}  // namespace tl2::test
