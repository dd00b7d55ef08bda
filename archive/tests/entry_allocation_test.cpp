// Heap allocations that fail: an iterator or a writer that cannot be made,
// and a commit whose index cannot grow (the record's slot is reserved before
// any data are written, so the failure leaves the file as it was; a
// replacement needs no slot).
#include <gtest/gtest.h>
#include <tl2/failing_allocation.h>
#include <tl2/platform/fault_injection.h>

#include <new>
#include <string>
#include <vector>

#include "archive_api_fixture.h"
#include "archive_builder.h"
#include "archive_file_fixture.h"
#include "entries/entry_writer.h"
#include "entries/index_iterator.h"
#include "entry_streams.h"

namespace tl2::test {
namespace {

class EntryAllocationTest : public ArchiveApiTest {};

TEST_F(EntryAllocationTest, AnIteratorOrWriterThatCannotBeMadeFailsWithItsLine) {
    ArchiveBuilder().add("entry", 1, 0, "keep").writeTo(path());
    Held<Archive> archive = open(OpenMode::openEdit2, path());
    ASSERT_TRUE(archive);
    void* const untouched = &archive;

    auto iterator = static_cast<IndexIterator*>(untouched);
    {
        DebugLineCapture capture;
        failNextAllocationOfAtLeast(sizeof(IndexIteratorImpl));
        EXPECT_FALSE(archive->createIndexIterator(&iterator));
        ASSERT_TRUE(plannedAllocationFailed());
        EXPECT_EQ(capture.lines(), std::vector<std::string>{"Exception in createIndexIterator.\n"});
    }
    EXPECT_EQ(iterator, untouched);

    auto writer = static_cast<EntryWriter*>(untouched);
    {
        DebugLineCapture capture;
        failNextAllocationOfAtLeast(sizeof(EntryWriterImpl));
        EXPECT_FALSE(archive->createEntry(1, "entry", 0, 0, &writer));
        ASSERT_TRUE(plannedAllocationFailed());
        EXPECT_EQ(capture.lines(), std::vector<std::string>{"Exception in createEntry.\n"});
    }
    EXPECT_EQ(writer, untouched);

    EXPECT_EQ(readEntry(*archive, 1, "entry"), "keep") << "no empty entry committed";
    archive.reset();
    EXPECT_TRUE(fileIsClosed(path())) << "nothing half-made holds the archive";
}

TEST_F(EntryAllocationTest, AnIndexThatCannotGrowTakesNeitherDataNorARecord) {
    // Three records fill the array they were loaded into (the room an edit
    // open keeps for a quarter more rounds down to none): one more needs a
    // larger index.
    constexpr int records = 3;
    ArchiveBuilder builder;
    for (int i = 0; i < records; ++i) {
        builder.add(("entry" + std::to_string(i)).c_str(), 1, 0, "data");
    }
    const Bytes original = builder.bytes();
    writeFileBytes(path(), original);
    Held<Archive> archive = open(OpenMode::openEdit2, path());
    ASSERT_TRUE(archive);
    EntryWriter* writer = writeUncommitted(*archive, 1, "new", patternBytes(70000, 1));
    ASSERT_TRUE(writer);

    failNextAllocationOfAtLeast((records + 1) * recordSize);
    {
        DebugLineCapture capture;
        writer->drop();
        ASSERT_TRUE(plannedAllocationFailed()) << "the commit needed no larger index";
        EXPECT_EQ(capture.lines(), std::vector<std::string>{"Exception in drop.\n"});
    }
    EXPECT_FALSE(readEntry(*archive, 1, "new"));

    // Closed without a flush, the file shows what the commit wrote: nothing.
    platform::injectFault(platform::FaultPoint::write, 1, true);
    {
        DebugLineCapture quiet;
        archive.reset();
    }
    platform::clearFaults();
    EXPECT_EQ(readFileBytes(path()), original);
}

TEST_F(EntryAllocationTest, AReplacementCommitsWhereTheIndexCannotGrow) {
    constexpr int records = 3;  // a full array, as above
    ArchiveBuilder builder;
    for (int i = 0; i < records; ++i) {
        builder.add(("entry" + std::to_string(i)).c_str(), 1, 0, "data");
    }
    builder.writeTo(path());
    Held<Archive> archive = open(OpenMode::openEdit2, path());
    ASSERT_TRUE(archive);
    EntryWriter* writer = nullptr;
    ASSERT_TRUE(archive->createEntry(1, "entry1", 0, 0, &writer));
    std::uint32_t written = 0;
    ASSERT_TRUE(writer->write(3, "new", &written));

    failNextAllocationOfAtLeast((records + 1) * recordSize);
    writer->drop();
    EXPECT_FALSE(plannedAllocationFailed()) << "the replacement asked for a new slot";
    EXPECT_EQ(readEntry(*archive, 1, "entry1"), "new");
    EXPECT_TRUE(archive->flush());
}

class HeaderLockAllocationTest : public ArchiveFileTest {};

// The POSIX range lock records the range in a table, which allocates; when
// that throws, the header lock's count must stay as it was, or later
// acquisitions would believe the range held and never take it.
TEST_F(HeaderLockAllocationTest, AThrowWhileTakingTheHeaderLockLeavesItsCountAsItWas) {
    auto archive = build(ArchiveBuilder().add("a", 1, 0, "1"), false);
    ASSERT_TRUE(archive);
    failNextAllocationOfAtLeast(1);
    try {
        archive->acquireHeaderLock();
    } catch (const std::bad_alloc&) {
    }
    if (!plannedAllocationFailed()) {
        archive->releaseHeaderLock();
        GTEST_SKIP() << "this platform's range lock allocates nothing";
    }
    auto other = platform::File::open(path().c_str(), platform::Access::read, platform::Share::read,
                                      platform::Disposition::openExisting);
    ASSERT_TRUE(other);
    EXPECT_TRUE(canLockHeader(*other)) << "the failed acquisition left a lock behind";
    archive->acquireHeaderLock();
    EXPECT_FALSE(canLockHeader(*other)) << "the count stayed raised, so the range was not locked";
    archive->releaseHeaderLock();
    EXPECT_TRUE(canLockHeader(*other));
}

}  // namespace
}  // namespace tl2::test
