// The merge's append run: commits gathered into large transfers must leave
// exactly the file that the same commits made one at a time leave, and a
// transfer that fails must keep the run's unwritten records off the file.
#include "entries/append_run.h"

#include <gtest/gtest.h>
#include <tl2/new_entry.h>
#include <tl2/platform/fault_injection.h>

#include <string>
#include <vector>

#include "archive_api_fixture.h"
#include "archive_builder.h"
#include "entry_streams.h"
#include "file/archive_file.h"

namespace tl2::test {
namespace {

struct Commit {
    std::string name;
    std::size_t size;
};

// Small entries that cross the run's buffer more than once, an empty one,
// one that fills the buffer exactly, two larger than it, and replacements of
// an entry of the archive and of one committed earlier in the same run.
std::vector<Commit> commits() {
    std::vector<Commit> list;
    for (std::size_t i = 0; i < 600; ++i) list.push_back({"small" + std::to_string(i), 3000u + i});
    list.push_back({"empty", 0});
    list.push_back({"exact", 1u << 20});
    list.push_back({"above", (1u << 20) + 1});
    list.push_back({"small7", 5});
    list.push_back({"big", 3 * (1u << 20) + 17});
    list.push_back({"old", 70000});
    list.push_back({"small8", 4096});
    return list;
}

ArchiveBuilder baseArchive() {
    ArchiveBuilder builder;
    builder.add("old", 1, 0, "the old bytes").add("kept", 1, 0, "kept as it is");
    return builder;
}

// Commits every entry through the interface with a fixed timestamp.
void commitAll(Archive& archive) {
    std::uint32_t seed = 0;
    for (const Commit& commit : commits()) {
        EntryWriter* writer = nullptr;
        ASSERT_TRUE(archive.createEntry(1, commit.name.c_str(), 0, 0, &writer));
        const std::string data = patternBytes(commit.size, ++seed);
        std::uint32_t written = 0;
        ASSERT_TRUE(writer->write(static_cast<std::uint32_t>(data.size()), data.data(), &written));
        ASSERT_TRUE(writer->setTimestamp(seed, 7));
        writer->drop();
    }
}

// Whether an entry of size bytes entered the archive.
bool committed(Archive& archive, const char* name, std::size_t size) {
    EntryWriter* writer = nullptr;
    const std::string data = patternBytes(size, 3);
    std::uint32_t written = 0;
    if (!archive.createEntry(1, name, 0, 0, &writer)) return false;
    NewEntry entry(writer);
    return entry.writer().write(static_cast<std::uint32_t>(size), data.data(), &written) &&
           entry.commit();
}

class AppendRunTest : public ArchiveApiTest {
protected:
    Held<Archive> openBase(const char* name) {
        baseArchive().writeTo(path(name));
        return open(OpenMode::openEdit, path(name));
    }
};

TEST_F(AppendRunTest, LeavesTheBytesOfTheSameCommitsMadeOneAtATime) {
    {
        Held<Archive> single = openBase("single.arc");
        ASSERT_TRUE(single);
        commitAll(*single);
        ASSERT_TRUE(single->flush());
    }
    {
        Held<Archive> gathered = openBase("run.arc");
        ASSERT_TRUE(gathered);
        auto& file = dynamic_cast<ArchiveFile&>(*gathered);
        {
            AppendRun run(file);
            ASSERT_TRUE(run.started());
            commitAll(*gathered);
            ASSERT_TRUE(run.finish());
        }
        ASSERT_TRUE(gathered->flush());
    }
    const Bytes single = readFileBytes(path("single.arc"));
    EXPECT_GT(single.size(), 6u << 20);
    EXPECT_TRUE(single == readFileBytes(path("run.arc")));
}

TEST_F(AppendRunTest, AFailedTransferKeepsTheRunsRecordsOffTheFile) {
    const Bytes before = baseArchive().bytes();
    {
        Held<Archive> archive = openBase("archive.arc");
        ASSERT_TRUE(archive);
        auto& file = dynamic_cast<ArchiveFile&>(*archive);
        DebugLineCapture quiet;
        AppendRun run(file);
        ASSERT_TRUE(run.started());
        EXPECT_TRUE(committed(*archive, "gathered", 1000));
        platform::injectFault(platform::FaultPoint::write, 1, true);
        EXPECT_FALSE(run.finish());
        platform::clearFaults();
        EXPECT_FALSE(committed(*archive, "later", 10)) << "a commit after the failed transfer";
        EXPECT_FALSE(archive->flush()) << "the index names data that never arrived";
    }
    EXPECT_TRUE(readFileBytes(path("archive.arc")) == before)
        << "nothing of the run, and no index pointing into it, reached the file";
}

}  // namespace
}  // namespace tl2::test
