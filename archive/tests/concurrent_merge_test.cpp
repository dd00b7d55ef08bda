// A merge running in one process while another tries to recover its
// journal or to open the archive for editing: the other is refused, the
// journal stays, and the merge ends as it would alone.
#include <gtest/gtest.h>
#include <tl2/journal.h>
#include <tl2/merge.h>
#include <tl2/test_support.h>

#include <chrono>
#include <thread>

#include "archive_api_fixture.h"
#include "archive_builder.h"
#include "archive_contents.h"

namespace tl2::test {
namespace {

// Holds the merge at each entry for a while, so that it runs long enough to
// be met by another process.
class SlowObserver final : public MergeObserver {
public:
    void entryCopying(std::uint64_t, std::uint64_t) override {}
    void entryMerged(std::int32_t, std::int32_t) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
    }
    CompactionProgress compactionStarting() override {
        return {[](std::int32_t, std::int32_t, const char*, void*) {}, nullptr};
    }
    void compactionFinished() override {}
};

// Child side: merges argument 1 into argument 0 slowly; exit code 0 when the
// merge succeeded.
int mergeSlowly(const std::vector<std::string>& args) {
    if (args.size() != 2) return 2;
    ArchiveSystem* system = nullptr;
    if (!getArchiveSystem(&system)) return 3;
    SlowObserver observer;
    const bool merged =
        static_cast<bool>(mergePatchArchive(*system, args[0].c_str(), args[1].c_str(), observer));
    system->drop();
    return merged ? 0 : 1;
}

const bool mergeSlowlyRegistered = registerChildMode("merge-slowly", mergeSlowly);

ArchiveBuilder installedArchive() {
    ArchiveBuilder builder = ArchiveBuilder().add("map", 1, 0, std::string(5000, 'm'));
    builder.header().revision = 1;
    return builder;
}

ArchiveBuilder patchArchive() {
    ArchiveBuilder builder;
    for (char name = 'a'; name <= 'h'; ++name) builder.add(std::string(1, name).c_str(), 2, 0, "x");
    builder.header().revision = 2;
    return builder;
}

class ConcurrentMergeTest : public ArchiveApiTest {};

TEST_F(ConcurrentMergeTest, AnotherProcessNeitherRecoversNorEditsWhileAMergeRuns) {
    ASSERT_TRUE(mergeSlowlyRegistered);
    const std::string installed = path("installed.arc");
    const std::string patch = path("patch.arc");
    installedArchive().writeTo(installed);
    patchArchive().writeTo(patch);
    const ArchiveContents merged = mergedContents(installedArchive(), patchArchive());

    int childExit = -1;
    std::thread child([&] { childExit = runChildMode("merge-slowly", {installed, patch}); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!hasJournal(installed.c_str()) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const bool metTheMerge = hasJournal(installed.c_str());
    if (metTheMerge) {
        EXPECT_EQ(recoverJournal(installed.c_str()), JournalRecovery::failed);
        EXPECT_TRUE(hasJournal(installed.c_str())) << "the running merge's journal went";
        EXPECT_FALSE(open(OpenMode::openEdit2, installed)) << "an edit open beside the merge";
    }
    child.join();
    ASSERT_TRUE(metTheMerge) << "the merge ended before its journal was seen";
    EXPECT_EQ(childExit, 0);
    EXPECT_FALSE(hasJournal(installed.c_str()));
    const auto contents = readArchiveContents(*system, installed);
    ASSERT_TRUE(contents);
    EXPECT_EQ(*contents, merged);
}

}  // namespace
}  // namespace tl2::test
