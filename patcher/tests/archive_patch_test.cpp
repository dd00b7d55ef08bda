#include "archive_patch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "archive_builder.h"
#include "archive_contents.h"
#include "installation_fixture.h"

namespace tl2::patcher {
namespace {

using test::ArchiveEntry;
using test::InstallationFixture;

class ApplyArchivePatch : public InstallationFixture {
protected:
    // Both archives must already have been made by the test, since the entry carries just their
    // paths.
    bool merge() {
        const FileEntry entry{patchFile("world.pat"), installed("world.dat"), 0, 0, true};
        return applyArchivePatch(ui_, *archives_, entry);
    }
};

TEST_F(ApplyArchivePatch, MergesThePatchAndShowsTheCompaction) {
    tl2::test::ArchiveBuilder installedArchive =
        tl2::test::ArchiveBuilder().add("map", 1, 0x407, "old map").add("sky", 2, 0, "blue");
    installedArchive.header().revision = 4;
    // An empty entry, a name of all 16 characters, and one entry of several
    // transfers.
    tl2::test::ArchiveBuilder patch =
        tl2::test::ArchiveBuilder()
            .add("map", 1, 0x407, "new map")
            .add("empty", 3, 0x407, "")
            .add("sixteen_chars_xx", 4, 0x409, std::string(3u << 20, 'L'));
    patch.header().revision = 7;
    installedArchive.writeTo(installed("world.dat"));
    patch.writeTo(patchFile("world.pat"));

    ASSERT_TRUE(merge());
    EXPECT_EQ(tl2::test::readArchiveContents(*archives_, installed("world.dat")),
              tl2::test::mergedContents(installedArchive, patch));

    ASSERT_EQ(ui_.progressWindows.size(), 1u) << "one window, for the compaction";
    EXPECT_EQ(ui_.progressWindows[0].source, patchFile("world.pat"));
    EXPECT_EQ(ui_.progressWindows[0].destination, installed("world.dat"));
    EXPECT_TRUE(ui_.progressWindows[0].destroyed);
    // While merging, the windows are pumped after each entry (3) and after
    // each transfer: at least one for each entry with bytes (2), and more
    // during the large entry's copy, so that it never blocks them.
    const auto compaction = std::find(ui_.events.begin(), ui_.events.end(), "progress opened");
    EXPECT_GT(std::count(ui_.events.begin(), compaction, "pump"), 3 + 2);
    // The compaction's window gets its texts and a pump before it is shown.
    ASSERT_GE(ui_.events.end() - compaction, 4);
    const std::vector<std::string> opening(compaction, compaction + 4);
    EXPECT_EQ(opening, (std::vector<std::string>{"progress opened", "progress texts", "pump",
                                                 "progress shown"}));
}

TEST_F(ApplyArchivePatch, FailsWhenAnArchiveCannotBeOpened) {
    makeArchive(patchFile("world.pat"), 1, {{"map", 1, "new map"}});
    EXPECT_FALSE(merge()) << "no installed archive";

    // This time the file exists but is no archive: the merge must fail with its bytes untouched
    // and no window opened.
    writeFile(installed("world.dat"), "not an archive");
    EXPECT_FALSE(merge());
    EXPECT_EQ(readFile(installed("world.dat")), "not an archive");
    EXPECT_TRUE(ui_.progressWindows.empty());
}

TEST_F(ApplyArchivePatch, RunsTheCompactionToItsEndAfterAConfirmedCancel) {
    makeArchive(installed("world.dat"), 1, {{"map", 1, "old map"}});
    makeArchive(patchFile("world.pat"), 2, {{"map", 1, "new map"}});
    ui_.cancelAfterSteps(0, true);
    EXPECT_TRUE(merge());
    EXPECT_EQ(archiveEntries(installed("world.dat")).at(0).content, "new map");
    EXPECT_EQ(archiveRevision(installed("world.dat")), 2u);
    // The cancel came while the compaction's window was on the screen, and
    // hid it.
    const auto shown = std::find(ui_.events.begin(), ui_.events.end(), "progress shown");
    const std::string question = "dialog " + std::to_string(DIALOG_CONFIRM_CANCEL);
    EXPECT_NE(std::find(shown, ui_.events.end(), question), ui_.events.end());
    ASSERT_EQ(ui_.progressWindows.size(), 1u);
    EXPECT_FALSE(ui_.progressWindows[0].shown);
    EXPECT_TRUE(ui_.progressWindows[0].destroyed);
}

TEST(CompactProgress, MovesTheBarOncePer256Entries) {
    struct Case {
        std::int32_t place;
        std::int32_t count;
        std::uint16_t upper;
        std::uint16_t position;
    };
    // Both values are whole divisions by 256: place 999 of 1000 gives 3 and 3. In the last case
    // 16777728 / 256 is 65538, which leaves 2 in 16 bits, while place 300 gives 1.
    const Case cases[] = {
        {0, 10, 0, 0},  // fewer than 256 entries: a range of 0 to 0
        {9, 10, 0, 0},
        {255, 256, 1, 0},
        {256, 1000, 3, 1},
        {999, 1000, 3, 3},
        {300, 65536 * 256 + 512, 2, 1},  // the range taken to 16 bits
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.place) + " of " + std::to_string(c.count));
        test::FakeUi ui;
        const auto window = ui.openProgressWindow();
        CompactionView view{ui, *window};
        compactProgress(c.place, c.count, "name", &view);
        EXPECT_EQ(ui.progressWindows[0].upper, c.upper);
        EXPECT_EQ(ui.progressWindows[0].position, c.position);
        // One pump per call, even where the bar does not move.
        EXPECT_EQ(ui.pumps, 1);
    }
}

}  // namespace
}  // namespace tl2::patcher
