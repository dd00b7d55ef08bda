// A commit whose index cannot grow: the record's slot is reserved before any
// data are written, so the failure leaves the file as it was.
#include <gtest/gtest.h>
#include <tl2/platform/fault_injection.h>

#include <string>
#include <vector>

#include "archive_api_fixture.h"
#include "archive_builder.h"
#include "entry_streams.h"
#include "failing_allocation.h"

namespace tl2::test {
namespace {

class EntryCommitAllocationTest : public ArchiveApiTest {};

TEST_F(EntryCommitAllocationTest, AnIndexThatCannotGrowTakesNeitherDataNorARecord) {
    // Sixteen records fill the array they were loaded into: one more needs a
    // larger one.
    constexpr int records = 16;
    ArchiveBuilder builder;
    for (int i = 0; i < records; ++i) {
        builder.add(("entry" + std::to_string(i)).c_str(), 1, 0, "data");
    }
    const Bytes original = builder.bytes();
    writeFileBytes(path(), original);
    Held<Archive> archive = open(OpenMode::openEdit2, path());
    ASSERT_TRUE(archive);
    EntryWriter* writer = nullptr;
    ASSERT_TRUE(archive->createEntry(1, "new", 0, 0, &writer));
    const std::string data = patternBytes(70000, 1);
    std::uint32_t written = 0;
    ASSERT_TRUE(writer->write(70000, data.data(), &written));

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

}  // namespace
}  // namespace tl2::test
