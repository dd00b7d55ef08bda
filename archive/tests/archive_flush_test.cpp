// Writing header and index back: what a flush writes, where it cuts the file,
// how its failures show, and what the destruction of an archive leaves.
#include <gtest/gtest.h>
#include <tl2/fault_sweep.h>
#include <tl2/platform/fault_injection.h>
#include <tl2/flush_to_disk.h>

#include <string>
#include <thread>
#include <vector>

#include "archive_api_fixture.h"
#include "archive_builder.h"
#include "archive_file_fixture.h"
#include "entries/entry_commit.h"

namespace tl2::test {
namespace {

const std::vector<std::string> flushLine = {"Exception in flush.\n"};

ArchiveBuilder twoEntries() {
    return ArchiveBuilder().add("a", 1, 0, "1234").add("b", 1, 0, "56");
}

class ArchiveFlushTest : public ArchiveApiTest {};

// While an archive is open for editing no other handle may read its file
// (Windows refuses the open), so these tests look at the file once the
// archive is gone; a fault that stays armed keeps the destructor's own flush
// from covering what the flush under test did.

TEST_F(ArchiveFlushTest, ANewArchiveFlushesToItsHeaderAlone) {
    Held<Archive> archive = open(OpenMode::createEdit, path());
    ASSERT_TRUE(archive);
    EXPECT_TRUE(archive->flush());
    platform::injectFault(platform::FaultPoint::setEndOfFile, 1, true);
    {
        DebugLineCapture quiet;
        archive.reset();
    }

    const Bytes file = readFileBytes(path());
    ASSERT_EQ(file.size(), 64u);
    EXPECT_EQ(decodeHeader(file.data()), newArchiveHeader(decodeHeader(file.data()).creationTime));
}

TEST_F(ArchiveFlushTest, AnUnchangedFlushRewritesTheIndexAndCutsTheFileBehindIt) {
    const ArchiveBuilder builder = twoEntries();
    ArchiveBuilder(builder).addTrailingBytes("old").writeTo(path());
    {
        Held<Archive> archive = open(OpenMode::openEdit2, path());
        ASSERT_TRUE(archive);
        EXPECT_TRUE(archive->flush());
        platform::injectFault(platform::FaultPoint::setEndOfFile, 1, true);
        DebugLineCapture capture;
        archive.reset();
        EXPECT_EQ(capture.lines(), flushLine) << "the destructor's flush could not cut";
    }
    platform::clearFaults();
    EXPECT_EQ(readFileBytes(path()), builder.bytes());

    // With every write failing the flush still tries the index, and says so.
    Held<Archive> archive = open(OpenMode::openEdit2, path());
    ASSERT_TRUE(archive);
    platform::injectFault(platform::FaultPoint::write, 1, true);
    DebugLineCapture capture;
    EXPECT_FALSE(archive->flush());
    EXPECT_EQ(capture.lines(), flushLine);
    platform::clearFaults();
}

TEST_F(ArchiveFlushTest, AnUnchangedFlushDoesNotWriteTheHeader) {
    // No records: an unchanged flush has nothing to write but the cut, so it
    // succeeds although every write would fail; after a change it must write
    // the header, and fails.
    const ArchiveBuilder builder = ArchiveBuilder().addUnreferencedData("data");
    ArchiveBuilder(builder).addTrailingBytes("old").writeTo(path());
    {
        Held<Archive> archive = open(OpenMode::openEdit2, path());
        ASSERT_TRUE(archive);
        platform::injectFault(platform::FaultPoint::write, 1, true);
        DebugLineCapture capture;
        EXPECT_TRUE(archive->flush());
        archive.reset();
        EXPECT_TRUE(capture.lines().empty());
    }
    platform::clearFaults();
    EXPECT_EQ(readFileBytes(path()), builder.bytes());

    Held<Archive> archive = open(OpenMode::openEdit2, path());
    ASSERT_TRUE(archive);
    ASSERT_TRUE(archive->setRevision(3));
    platform::injectFault(platform::FaultPoint::write, 1, true);
    DebugLineCapture capture;
    EXPECT_FALSE(archive->flush());
    EXPECT_EQ(capture.lines(), flushLine);
    platform::clearFaults();
}

// Whichever of its writes or its cut fails, once or for good, with the header
// changed (written before the index) or not.
TEST_F(ArchiveFlushTest, AFailedFlushReportsItselfAndKeepsItsStateForTheNextOne) {
    for (const bool changeHeader : {false, true}) {
        SCOPED_TRACE(changeHeader ? "header changed" : "header unchanged");
        const ArchiveBuilder builder = twoEntries();
        ArchiveBuilder expected = builder;
        if (changeHeader) expected.header().revision = 42;
        Held<Archive> archive;
        bool flushed = false;
        std::vector<std::string> lines;
        sweepFaults({changeHeader ? "flush of a changed header" : "flush of an unchanged header",
                     [&] {
                         ArchiveBuilder(builder).addTrailingBytes("old").writeTo(path());
                         archive = open(OpenMode::openEdit2, path());
                         ASSERT_TRUE(archive);
                         if (changeHeader) {
                             ASSERT_TRUE(archive->setRevision(42));
                         }
                     },
                     [&] {
                         DebugLineCapture capture;
                         flushed = archive->flush();
                         lines = capture.lines();
                     },
                     [&](const FaultRun& fault) {
                         EXPECT_EQ(flushed, !fault.reached);
                         EXPECT_EQ(lines, fault.reached ? flushLine : std::vector<std::string>{});
                         EXPECT_TRUE(archive->flush());
                         // The destructor's own flush must not cover what the one
                         // above left.
                         platform::injectFault(platform::FaultPoint::write, 1, true);
                         {
                             DebugLineCapture quiet;
                             archive.reset();
                         }
                         platform::clearFaults();
                         EXPECT_EQ(readFileBytes(path()), expected.bytes());
                     }},
                    {{{FaultKind::write, FaultKind::setEndOfFile}}});
    }
}

TEST_F(ArchiveFlushTest, DestroyingAReadOpenedArchiveLeavesItsFileUnchanged) {
    const Bytes original = ArchiveBuilder(twoEntries()).addTrailingBytes("old").bytes();
    writeFileBytes(path(), original);
    Held<Archive> archive = open(OpenMode::openRead, path());
    ASSERT_TRUE(archive);

    EXPECT_TRUE(archive->setRevision(9));
    EXPECT_TRUE(archive->setApplicationID("changed"));
    EXPECT_TRUE(archive->deleteEntry(1, "a", 0));
    {
        // Its handle cannot write: a flush fails instead of claiming success.
        DebugLineCapture capture;
        EXPECT_FALSE(archive->flush());
        EXPECT_EQ(capture.lines(), flushLine);
    }
    archive.reset();
    EXPECT_EQ(readFileBytes(path()), original);
}

TEST_F(ArchiveFlushTest, DestroyingAnEditOpenedArchiveFlushesItsChanges) {
    ArchiveBuilder builder = ArchiveBuilder().add("a", 1, 0, "1").add("b", 1, 0x0407, "2");
    ArchiveBuilder(builder).addTrailingBytes("old").writeTo(path());
    Held<Archive> archive = open(OpenMode::openEdit2, path());
    ASSERT_TRUE(archive);

    EXPECT_TRUE(archive->setRevision(5));
    EXPECT_TRUE(archive->setBaseRevision(4));
    EXPECT_TRUE(archive->setFlags(0x80000001));
    EXPECT_TRUE(archive->setApplicationID("patched"));
    EXPECT_TRUE(archive->deleteEntry(1, "b", 0x0807));  // another language: stays
    EXPECT_TRUE(archive->deleteEntry(1, "a", 0));
    archive.reset();

    const Bytes file = readFileBytes(path());
    const ArchiveHeader header = decodeHeader(file.data());
    EXPECT_EQ(header.revision, 5u);
    EXPECT_EQ(header.baseRevision, 4u);
    EXPECT_EQ(header.flags, 0x80000001u);
    EXPECT_EQ(fromTextField(header.applicationID), "patched");
    EXPECT_EQ(header.creationTime, builder.header().creationTime);
    EXPECT_EQ(decodeIndex(file), std::vector<IndexRecord>{builder.indexRecords()[1]});
    EXPECT_EQ(file.size(), builder.indexOffset() + 64);
}

// flushToDisk answers for the sync of the archive's own file as well as for
// the flush, and refuses an archive that this library did not open to edit.
TEST_F(ArchiveFlushTest, FlushToDiskIsTrueOnlyOnceTheFlushedArchiveIsSynced) {
    twoEntries().writeTo(path());
    Held<Archive> archive = open(OpenMode::openEdit2, path());
    ASSERT_TRUE(archive);
    ASSERT_TRUE(archive->deleteEntry(1, "a", 0));

    platform::injectFault(platform::FaultPoint::sync, 1);
    EXPECT_FALSE(flushToDisk(archive.get())) << "the sync failed";
    EXPECT_TRUE(flushToDisk(archive.get()));
    archive.reset();
    EXPECT_EQ(decodeIndex(readFileBytes(path())),
              std::vector<IndexRecord>{twoEntries().indexRecords()[1]});
}

TEST_F(ArchiveFlushTest, FlushToDiskRefusesAReadOpenAndANullArchive) {
    const Bytes original = twoEntries().bytes();
    writeFileBytes(path(), original);
    Held<Archive> archive = open(OpenMode::openRead, path());
    ASSERT_TRUE(archive);
    EXPECT_TRUE(archive->deleteEntry(1, "a", 0));
    EXPECT_FALSE(flushToDisk(archive.get()));
    archive.reset();
    EXPECT_EQ(readFileBytes(path()), original);

    DebugLineCapture capture;
    EXPECT_FALSE(flushToDisk(nullptr));
    EXPECT_EQ(capture.lines(), std::vector<std::string>{"Exception in flushToDisk.\n"});
}

class ArchiveFileFlushTest : public ArchiveFileTest {};

TEST_F(ArchiveFileFlushTest, FlushWritesAnInsertedRecordAndTheMovedIndexOffset) {
    const ArchiveBuilder builder = ArchiveBuilder().add("b", 1, 0, "bbbb");
    auto archive = build(ArchiveBuilder(builder).addTrailingBytes("xyz"));
    ASSERT_TRUE(archive);
    // As an entry writer does: the data lie where the index began.
    const std::uint64_t dataOffset = archive->header().indexOffset;
    IndexRecord expectedNew;
    expectedNew.name = toTextField("a");
    expectedNew.type = 1;
    expectedNew.dataOffset = dataOffset;
    expectedNew.size = 3;
    {
        ArchiveFile::ScopedIndexLock indexLock(*archive);
        enterRecord(*archive, archive->index().reserveSlot(expectedNew.name, 1, 0), expectedNew,
                    dataOffset);
    }

    EXPECT_TRUE(archive->flush());
    archive.reset();

    const Bytes file = readFileBytes(path());
    EXPECT_EQ(decodeHeader(file.data()).indexOffset, dataOffset + 3);
    EXPECT_EQ(decodeIndex(file),
              (std::vector<IndexRecord>{expectedNew, builder.indexRecords()[0]}));
    EXPECT_EQ(file.size(), dataOffset + 3 + 2 * 64);
}

TEST_F(ArchiveFileFlushTest, TheHeaderLockIsCountedAndTakenOnceAgainstOtherHandles) {
    auto archive = build(twoEntries(), false);
    ASSERT_TRUE(archive);
    auto other = platform::File::open(path().c_str(), platform::Access::read, platform::Share::read,
                                      platform::Disposition::openExisting);
    ASSERT_TRUE(other);
    EXPECT_TRUE(canLockHeader(*other)) << "the load gave the lock back";

    archive->acquireHeaderLock();
    archive->acquireHeaderLock();
    EXPECT_FALSE(canLockHeader(*other));
    archive->releaseHeaderLock();
    EXPECT_FALSE(canLockHeader(*other));
    archive->releaseHeaderLock();
    EXPECT_TRUE(canLockHeader(*other));
}

TEST_F(ArchiveFileFlushTest, TheHeaderLockCounterStaysSoundUnderConcurrentUse) {
    auto archive = build(twoEntries(), false);
    ASSERT_TRUE(archive);
    const auto nest = [&] {
        for (int i = 0; i < 20000; ++i) {
            archive->acquireHeaderLock();
            archive->releaseHeaderLock();
        }
    };
    std::thread first(nest);
    std::thread second(nest);
    first.join();
    second.join();

    auto other = platform::File::open(path().c_str(), platform::Access::read, platform::Share::read,
                                      platform::Disposition::openExisting);
    ASSERT_TRUE(other);
    EXPECT_TRUE(other->lockRange(0, 64));
}

}  // namespace
}  // namespace tl2::test
