// An entry written through NewEntry: it enters its archive on commit only,
// a commit says whether it entered, and a writer that a compression handler
// wrapped, which cannot be abandoned, commits in its drop.
#include <gtest/gtest.h>
#include <tl2/new_entry.h>

#include <string>

#include "archive_api_fixture.h"
#include "archive_builder.h"
#include "archive_contents.h"
#include "xor_compression_handler.h"

namespace tl2::test {
namespace {

constexpr std::uint64_t stamp = 0x01DB'2345'6789'ABCDull;

class NewEntryTest : public ArchiveApiTest {
protected:
    NewEntryTest() {
        installed.add("sky", 2, 0x0407, "old sky").add("terrain", 1, 0x0407, "old terrain");
        installed.writeTo(path());
    }

    // The installed archive open for editing, with a writer for a new "sky".
    NewEntry startSky(std::uint32_t compression = 0) {
        archive = open(OpenMode::openEdit, path());
        EntryWriter* writer = nullptr;
        EXPECT_TRUE(archive->createEntry(2, "sky", compression, 0x0407, &writer));
        return NewEntry(writer);
    }

    static void write(NewEntry& entry, const std::string& bytes) {
        std::uint32_t written = 0;
        ASSERT_TRUE(
            entry.writer().write(static_cast<std::uint32_t>(bytes.size()), bytes.data(), &written));
    }

    // What the file holds once the archive is flushed and closed.
    ArchiveContents closedContents(EntryTimestamps* timestamps = nullptr) {
        EXPECT_TRUE(archive->flush()) << "no entry was lost on the way";
        archive.reset();
        return readArchiveContents(*system, path(), timestamps).value_or(ArchiveContents{});
    }

    ArchiveBuilder installed;
    Held<Archive> archive;
};

TEST_F(NewEntryTest, AnEntryNeverCommittedLeavesTheEntryOfItsKeyAsItWas) {
    {
        NewEntry sky = startSky();
        write(sky, "half of a new sky");
    }
    EXPECT_EQ(closedContents(), contentsOf(installed));
}

TEST_F(NewEntryTest, ACommitEntersTheBytesWithTheTimestampSetLast) {
    NewEntry sky = startSky();
    write(sky, "new sky");
    ASSERT_TRUE(sky.setTimestamp(stamp));
    EXPECT_TRUE(sky.commit());

    ArchiveContents expected = contentsOf(installed);
    expected.entries[{"sky", 2, 0x0407}] = "new sky";
    EntryTimestamps timestamps;
    EXPECT_EQ(closedContents(&timestamps), expected);
    EXPECT_EQ((timestamps[{"sky", 2, 0x0407}]), stamp) << "both halves of the FILETIME";
}

TEST_F(NewEntryTest, ACommitWhileTheWriterIsHeldElsewhereSaysItDidNotEnter) {
    NewEntry sky = startSky();
    write(sky, "new sky");
    EntryWriter& other = sky.writer();
    other.hold();
    EXPECT_FALSE(sky.commit());
    other.drop();  // the last reference enters it

    ArchiveContents expected = contentsOf(installed);
    expected.entries[{"sky", 2, 0x0407}] = "new sky";
    EXPECT_EQ(closedContents(), expected);
}

TEST_F(NewEntryTest, AWrappedWriterCommitsWhatItHoldsWhenLeft) {
    // Outlives the fixture's system, which drops it last.
    static XorCompressionHandler handler;
    ASSERT_TRUE(system->setCompressionHandler(5, &handler));
    {
        NewEntry sky = startSky(5);
        write(sky, "new sky");
    }
    ArchiveContents expected = contentsOf(installed);
    expected.entries[{"sky", 2, 0x0407}] = "new sky";
    EXPECT_EQ(closedContents(), expected);
}

}  // namespace
}  // namespace tl2::test
