// Damaged and crafted files are refused at their open, before anything could
// read outside their regions or flush a partial index over the real one.
#include <gtest/gtest.h>
#include <tl2/fault_sweep.h>
#include <tl2/platform/fault_injection.h>
#include <tl2/platform/file.h>

#include <cstdio>
#include <string>
#include <vector>

#include "archive_api_fixture.h"
#include "archive_builder.h"
#include "archive_file_fixture.h"

namespace tl2::test {
namespace {

struct FileCase {
    const char* what;
    Bytes bytes;
    bool readable;  // openRead and openPatch accept it
    bool editable;  // openEdit2 accepts it
};

IndexRecord run(const char* name, std::uint64_t offset, std::uint32_t size) {
    IndexRecord record = makeRecord(name, 1, 0);
    record.dataOffset = offset;
    record.size = size;
    return record;
}

std::vector<FileCase> fileCases() {
    const ArchiveBuilder valid = ArchiveBuilder().add("a", 1, 0, "1234").add("b", 1, 0, "5678");
    Bytes badMagic = valid.bytes();
    badMagic[15] = '1';
    const std::uint64_t validSize = valid.bytes().size();
    const std::uint64_t dataEnd = 64 + 8;  // header and the 8 data bytes

    return {
        {"an empty file", Bytes{}, false, false},
        {"a 10-byte file", Bytes(10, 'x'), false, false},
        {"a header whose magic differs in one byte", badMagic, false, false},
        {"an index offset of 0", ArchiveBuilder(valid).claimIndexOffset(0).bytes(), false, false},
        {"an index offset inside the header", ArchiveBuilder(valid).claimIndexOffset(63).bytes(),
         false, false},
        {"an index offset behind the end of the file",
         ArchiveBuilder(valid).claimIndexOffset(validSize + 1).bytes(), false, false},
        {"a run that starts inside the header",
         ArchiveBuilder().addUnreferencedData("abcd").addRecord(run("a", 60, 8)).bytes(), false,
         false},
        {"a run that ends behind the index offset",
         ArchiveBuilder().addUnreferencedData("abcd").addRecord(run("a", 66, 4)).bytes(), false,
         false},
        {"a run whose end wraps around 2^64",
         ArchiveBuilder().addUnreferencedData("abcd").addRecord(run("a", ~0ull - 3, 8)).bytes(),
         false, false},
        {"a valid archive", valid.bytes(), true, true},
        {"an archive without entries", ArchiveBuilder().bytes(), true, true},
        {"a partial record behind the index", ArchiveBuilder(valid).addTrailingBytes("xyz").bytes(),
         true, true},
        {"an empty run at the index offset",
         ArchiveBuilder(valid).addRecord(run("c", dataEnd, 0)).bytes(), true, true},
        {"an empty run inside another run",
         ArchiveBuilder(valid).addRecord(run("c", 66, 0)).bytes(), true, true},
        {"an index out of order",
         ArchiveBuilder(valid).addRecord(run("0", 64, 0)).keepIndexOrder().bytes(), true, false},
        {"one record twice",
         ArchiveBuilder()
             .addUnreferencedData("12")
             .addRecord(run("a", 64, 1))
             .addRecord(run("a", 65, 1))
             .bytes(),
         true, false},
        {"two runs that overlap by one byte",
         ArchiveBuilder()
             .addUnreferencedData("12345")
             .addRecord(run("a", 64, 3))
             .addRecord(run("b", 66, 3))
             .bytes(),
         true, false},
    };
}

class ArchiveValidationTest : public ArchiveApiTest {};

TEST_F(ArchiveValidationTest, EachOpenModeRefusesWhatItCannotUseSafely) {
    for (const FileCase& c : fileCases()) {
        SCOPED_TRACE(c.what);
        writeFileBytes(path(), c.bytes);
        for (OpenMode mode : {OpenMode::openRead, OpenMode::openPatch, OpenMode::openEdit2}) {
            const bool expected = mode == OpenMode::openEdit2 ? c.editable : c.readable;
            const bool opened = open(mode, path()) != nullptr;
            EXPECT_EQ(opened, expected) << nameOf(mode);
            if (!opened) {
                // A refused open neither touches the file nor leaves a handle
                // behind that would block an exclusive open.
                EXPECT_EQ(readFileBytes(path()), c.bytes) << nameOf(mode);
                EXPECT_TRUE(platform::File::open(path().c_str(), platform::Access::readWrite,
                                                 platform::Share::none,
                                                 platform::Disposition::openExisting));
            }
        }
    }
}

TEST_F(ArchiveValidationTest, AMissingFileIsRefusedInEveryOpenMode) {
    for (OpenMode mode :
         {OpenMode::openRead, OpenMode::openPatch, OpenMode::openEdit, OpenMode::openEdit2}) {
        EXPECT_FALSE(open(mode, path("missing.arc"))) << nameOf(mode);
    }
}

TEST_F(ArchiveValidationTest, HeaderReadsAreRetriedBrieflyBeforeTheOpenGivesUp) {
    // Another handle's header lock makes header reads fail for a moment. The
    // open of an archive without records reads nothing but its header, so it
    // must get past any one of its reads failing, and give up only when they
    // keep failing.
    ArchiveBuilder().writeTo(path());
    bool opened = false;
    sweepFaults(
        {"open of an archive without records", [] {},
         [&] { opened = open(OpenMode::openRead, path()) != nullptr; },
         [&](const FaultRun& fault) { EXPECT_EQ(opened, !(fault.reached && fault.lasting)); }},
        {{{FaultKind::read}}});

    // A read that succeeds short is final: a file shorter than a header is
    // refused after one read, not after the retries' pauses.
    writeFileBytes(path(), Bytes(10, 'x'));
    platform::injectFault(platform::FaultPoint::read, 2);
    EXPECT_FALSE(open(OpenMode::openRead, path()));
    EXPECT_FALSE(platform::faultFired(platform::FaultPoint::read)) << "the short read was retried";
}

TEST_F(ArchiveValidationTest, AMillionRecordIndexOpensForEditingAndFlushes) {
    // The checks run in O(n log n): a quadratic one would not finish here.
    constexpr int count = 1'000'000;
    ArchiveBuilder builder;
    for (int i = 0; i < count; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "entry%07d", i);
        builder.add(name, 1, 0, "x");
    }
    const Bytes bytes = builder.bytes();
    writeFileBytes(path(), bytes);
    Held<Archive> archive = open(OpenMode::openEdit2, path());
    ASSERT_TRUE(archive);
    EXPECT_TRUE(archive->flush());
    archive.reset();
    EXPECT_EQ(readFileBytes(path()), bytes);
}

class ArchiveLoadTest : public ArchiveFileTest {};

TEST_F(ArchiveLoadTest, LoadsTheWholeRecordsOfTheIndexAndIgnoresARemainder) {
    const ArchiveBuilder builder = ArchiveBuilder()
                                       .add("b", 1, 0x0407, "bb")
                                       .add("a", 7, 0, "aaaa")
                                       .add("c", 2, 0, "")
                                       .addTrailingBytes(std::string(63, 'z'));
    auto archive = build(builder, false);
    ASSERT_TRUE(archive);
    EXPECT_EQ(archive->joinedRecords(), builder.indexRecords());
    EXPECT_EQ(archive->header().indexOffset, builder.indexOffset());
    EXPECT_FALSE(archive->changed());
}

}  // namespace
}  // namespace tl2::test
