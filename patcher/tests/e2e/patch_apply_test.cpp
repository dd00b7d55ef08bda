// A whole patch applied by patcher.exe: plain files copied with a progress
// window, a patch archive merged into the installed archive and compacted,
// registry values written; and the ways an apply step ends early.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ostream>

#include "game_archive.h"
#include "game_registry.h"
#include "installed_game.h"
#include "resource_ids.h"
#include "varied_bytes.h"

namespace tl2::patcher::e2e {
namespace {

namespace fs = std::filesystem;

// The first scene of a progress window whose texts name this source and
// destination.
const Scene* progressOf(const SessionRecord& record, const std::string& source,
                        const std::string& destination) {
    // Scenes are searched in the order their windows appeared. The result points into record, so
    // record has to outlive it; null means that no matching window was seen, which the callers
    // turn into a failure.
    for (const Scene& scene : record.scenes) {
        const WindowSnapshot& window = scene.newest;
        // The caption is tested before the controls, so texts are compared only in a progress
        // window that has a source field.
        if (window.caption == progressCaption && window.hasControl(CONTROL_SOURCE_PATH) &&
            window.control(CONTROL_SOURCE_PATH).text == source &&
            window.control(CONTROL_DESTINATION_PATH).text == destination) {
            return &scene;
        }
    }
    return nullptr;
}

// Order and repetition do not matter, only that no caption outside the list turns up. A record
// without windows passes as well, which is why the caller separately asserts that scenes is not
// empty.
bool onlyCaptions(const SessionRecord& record, const std::vector<std::string>& allowed) {
    const std::vector<std::string> captions = record.captions();
    return std::all_of(captions.begin(), captions.end(), [&](const std::string& caption) {
        return std::find(allowed.begin(), allowed.end(), caption) != allowed.end();
    });
}

// entries followed by 300 music tracks of 48 KiB.
std::vector<ArchiveEntry> withTracks(std::vector<ArchiveEntry> entries) {
    // Bytes and timestamp depend on the number: track 7 gets varied(49152, 107) and the timestamp
    // 1007. A track whose data ended up under another name would show in the comparison of the
    // entries.
    for (std::uint32_t track = 0; track < 300; ++track) {
        char name[16];
        // Names run from track000 to track299, eight characters and a terminator, so the buffer of
        // 16 holds them.
        std::snprintf(name, sizeof name, "track%03u", track);
        entries.push_back({name, 3, 0x0407, varied(48 << 10, 100 + track), 1000 + track});
    }
    return entries;
}

// The counts have to match the blocks that follow: three files and two registry values. PATCH: 1
// marks the archive to be merged, PATCH: 0 a plain copy. PATH: 1 has the value stored as a full
// path below the game folder, so data\maps is later expected as gamePath("data\\maps"), while
// Version keeps its text as written.
const std::string fullControlFile =
    "LANGUAGE: deu\nVERSION: 2.0.2\n"
    "FILECOUNT: 3\nREGISTRYCOUNT: 2\n"
    "FILE: 0\nSOURCE: intro.bik\nDEST: video\\intro.bik\nPATCH: 0\n"
    "FILE: 1\nSOURCE: patch\\world.dat\nDEST: data\\world.dat\nPATCH: 1\n"
    "FILE: 2\nSOURCE: notes.txt\nDEST: maps\\extra\\notes.txt\nPATCH: 0\n"
    "REGISTRY: 0\nNAME: Version\nVALUE: 2.0.2\nPATH: 0\n"
    "REGISTRY: 1\nNAME: maps\nVALUE: data\\maps\nPATH: 1\n";

// The large members are filled while the fixture is constructed, so SetUp can write them to disk
// and the tests can use the same members as expected bytes afterwards. CancelledCompaction derives
// from it to reuse the archives with a shorter control file.
class FullPatch : public InstalledGame {
protected:
    void SetUp() override {
        // The base fixture goes first, since the files below are put into its game and patch
        // folders.
        InstalledGame::SetUp();
        writeControlFile(fullControlFile);
        writeFileBytes(game("video/intro.bik"), "the old intro");
        writeFileBytes(patch("intro.bik"), intro_);
        writeFileBytes(patch("notes.txt"), "notes of 2.0.2");
        // The two revisions differ, 3 installed and 5 in the patch, so that the merged archive
        // shows which one it carries.
        writeArchive(gamePath("data\\world.dat"), 3, installed_);
        writeArchive(patchPath("patch\\world.dat"), 5, patchEntries_);
    }

    // The installed archive holds what the merge of the patch archive makes.
    void expectMergedAndPacked() const {
        const ArchiveOnDisk world = readArchive(gamePath("data\\world.dat"));
        EXPECT_EQ(world.revision, 5u);
        EXPECT_TRUE(world.packed);
        // The expected list is the patch's entries plus the installed ones they do not replace.
        // Terrain 0x0407 (index 0) and sky (index 2) give way, terrain 0x0409 (index 1) has
        // another key and stays, and the tracks follow from index 3: 4 + 1 + 300 = 305 entries.
        // These indexes depend on the order in installed_.
        std::vector<ArchiveEntry> merged = patchEntries_;
        merged.push_back(installed_[1]);
        merged.insert(merged.end(), installed_.begin() + 3, installed_.end());
        EXPECT_EQ(world.entries, sortedByKey(merged));
    }

    // A copy of many chunks keeps its progress window up long enough to be seen.
    const std::string intro_ = varied(24 << 20, 1);
    // Many tracks lie behind the replaced terrain, so the compaction moves
    // them one by one and its progress window stays up for a while.
    const std::vector<ArchiveEntry> installed_ = withTracks({
        {"terrain", 1, 0x0407, varied(100000, 2), 100},
        {"terrain", 1, 0x0409, "english hills", 101},
        {"sky", 2, 0x0407, varied(300, 3), 102},
    });
    // Four different cases for the merge: a replacement too large for the old place (150000 bytes
    // for 100000), one that shrinks (4 bytes for 300), a new entry without data and a new one with
    // a name of 16 characters.
    const std::vector<ArchiveEntry> patchEntries_ = {
        {"terrain", 1, 0x0407, varied(150000, 5), 200},
        {"sky", 2, 0x0407, "blue", 201},
        {"empty", 4, 0x0407, "", 202},
        {"abcdefghijklmnop", 5, 0x0407, varied(70000, 6), 203},
    };
};

TEST_F(FullPatch, AppliesEveryFileAndValueAndEndsWithFinished) {
    SessionScript script;
    // A tenth of the default interval, because a progress window that closes between two looks
    // would be missed and progressOf would find nothing.
    script.pollInterval = std::chrono::milliseconds(5);
    // Taken before the run, to show afterwards that the patcher only reads its patch folder.
    const FolderContents patchFolderBefore = folderContents(patch_);
    const SessionRecord record = run(script);

    EXPECT_EQ(record.exitCode, 0u);
    EXPECT_TRUE(onlyCaptions(record, {statusCaption, progressCaption, finishedCaption}))
        << testing::PrintToString(record.captions());
    ASSERT_FALSE(record.scenes.empty());
    EXPECT_EQ(record.captions().back(), finishedCaption);
    const Scene* finished = record.sceneOf(finishedCaption);
    ASSERT_NE(finished, nullptr);
    EXPECT_EQ(finished->newest.textsOf("Static"),
              (std::vector<std::string>{"Der Patch wurde erfolgreich installiert.\nKlicken Sie "
                                        "auf OK, um den Patcher zu beenden."}));
    const WindowSnapshot* status = statusWindowIn(*finished);
    ASSERT_NE(status, nullptr);
    // At the end the three steps are all enabled, but only the last one is bold, as the step being
    // carried out.
    for (int label : {CONTROL_STEP_CHECK, CONTROL_STEP_APPLY, CONTROL_STEP_FINISH}) {
        EXPECT_TRUE(status->control(label).enabled) << label;
        EXPECT_EQ(status->control(label).bold(), label == CONTROL_STEP_FINISH) << label;
    }
    EXPECT_NE(progressOf(record, patchPath("intro.bik"), gamePath("video\\intro.bik")), nullptr)
        << "no progress window of the copy";
    // The compaction works on the installed archive, yet its window still names the patch archive
    // as the source.
    EXPECT_NE(progressOf(record, patchPath("patch\\world.dat"), gamePath("data\\world.dat")),
              nullptr)
        << "no progress window of the compaction";

    // Megabytes: compared without printing them.
    EXPECT_TRUE(fileBytes(game("video/intro.bik")) == intro_);
    EXPECT_EQ(fileBytes(game("maps/extra/notes.txt")), "notes of 2.0.2");
    EXPECT_EQ(changedPaths(patchFolderBefore, folderContents(patch_)), "");
    // A file next to the game folder has to keep its content, so a destination resolved one level
    // too high would be noticed.
    EXPECT_EQ(fileBytes(root_ / "outside.txt"), "beside the game");

    expectMergedAndPacked();

    // The whole map is compared, so a surplus value fails the test just as a missing one does.
    EXPECT_EQ(gameValues(), (std::map<std::string, std::string>{
                                {"path.install", windowsPath(game_)},
                                {"lang", "deu"},
                                {"Version", "2.0.2"},
                                {"maps", gamePath("data\\maps")},
                            }));
}

struct CancelAnswer {
    const char* name;
    int button;
    // The expected outcome: true for No, where the copy finishes, and false for Yes, where it ends
    // in an error.
    bool copyGoesOn;
};

// GoogleTest names a failing case by its name, not its bytes.
void PrintTo(const CancelAnswer& param, std::ostream* out) {
    *out << param.name;
}

// The name becomes the last part of the test's name, so it has to be unique and made of characters
// GoogleTest accepts there.
std::string nameOf(const testing::TestParamInfo<CancelAnswer>& param) {
    return param.param.name;
}

class CancelledCopy : public InstalledGame, public testing::WithParamInterface<CancelAnswer> {
protected:
    void SetUp() override {
        InstalledGame::SetUp();
        // The registry value comes after the file, so Version tells whether the patcher went on
        // past the copy.
        writeControlFile(
            "LANGUAGE: deu\nVERSION: 2.0.2\nFILECOUNT: 1\nREGISTRYCOUNT: 1\n"
            "FILE: 0\nSOURCE: intro.bik\nDEST: video\\intro.bik\nPATCH: 0\n"
            "REGISTRY: 0\nNAME: Version\nVALUE: 2.0.2\n");
        writeFileBytes(game("video/intro.bik"), "the old intro");
        writeFileBytes(patch("intro.bik"), intro_);
    }

    // 32 MiB, so that the copy is still running when the script clicks Cancel.
    const std::string intro_ = varied(32 << 20, 7);
};

TEST_P(CancelledCopy, AsksAndStopsOnlyWhenConfirmed) {
    const CancelAnswer& answer = GetParam();
    SessionScript script;
    script.pollInterval = std::chrono::milliseconds(5);
    // Two clicks in a row: Cancel in the progress window brings up the question, and the question
    // then gets the button of this case.
    script.clicks[progressCaption] = IDCANCEL;
    script.clicks[confirmCancelCaption] = answer.button;
    const SessionRecord record = run(script);

    const Scene* question = record.sceneOf(confirmCancelCaption);
    ASSERT_NE(question, nullptr) << testing::PrintToString(record.captions());
    EXPECT_EQ(question->newest.textsOf("Button"),
              (std::vector<std::string>{"&Ja", "&Nein", ""}));  // "", the frame
    const WindowSnapshot* progress = question->window(progressCaption);
    ASSERT_NE(progress, nullptr);
    // The question belongs to the progress window, not to the status window.
    EXPECT_EQ(question->newest.owner, progress->handle);

    if (answer.copyGoesOn) {
        EXPECT_EQ(record.exitCode, 0u);
        EXPECT_EQ(record.captions().back(), finishedCaption);
        EXPECT_TRUE(fileBytes(game("video/intro.bik")) == intro_);
        EXPECT_EQ(gameValues().at("Version"), "2.0.2");
    } else {
        EXPECT_EQ(record.exitCode, 1u);
        EXPECT_EQ(record.captions().back(), errorCaption);
        const Scene* failed = record.sceneOf(errorCaption);
        ASSERT_NE(failed, nullptr);
        EXPECT_EQ(failed->newest.textsOf("Static"), copyFailedTexts);
        // After a confirmed cancel nothing is left at the destination, neither a partial copy nor
        // the old intro that SetUp put there.
        EXPECT_FALSE(fs::exists(game("video/intro.bik")));
        // Still the value from before the run, since the registry step was not reached.
        EXPECT_EQ(gameValues().at("Version"), "2.0.1");
    }
    EXPECT_TRUE(fileBytes(patch("intro.bik")) == intro_);
}

INSTANTIATE_TEST_SUITE_P(Answers, CancelledCopy,
                         testing::Values(CancelAnswer{"Yes", IDYES, false},
                                         CancelAnswer{"No", IDNO, true}),
                         nameOf);

// Only the archive of the full patch: the one progress window is the
// compaction's.
class CancelledCompaction : public FullPatch {
protected:
    void SetUp() override {
        FullPatch::SetUp();
        // Replaces the control file that FullPatch::SetUp has just written, so it has to come
        // after that call. The intro and the notes stay in the patch folder but are no longer
        // listed.
        writeControlFile(
            "LANGUAGE: deu\nVERSION: 2.0.2\nFILECOUNT: 1\nREGISTRYCOUNT: 1\n"
            "FILE: 0\nSOURCE: patch\\world.dat\nDEST: data\\world.dat\nPATCH: 1\n"
            "REGISTRY: 0\nNAME: Version\nVALUE: 2.0.2\n");
    }
};

TEST_F(CancelledCompaction, AConfirmedCancelHidesTheWindowAndTheCompactionRunsToItsEnd) {
    SessionScript script;
    script.pollInterval = std::chrono::milliseconds(5);
    script.clicks[progressCaption] = IDCANCEL;
    script.clicks[confirmCancelCaption] = IDYES;
    const SessionRecord record = run(script);

    const Scene* question = record.sceneOf(confirmCancelCaption);
    ASSERT_NE(question, nullptr) << testing::PrintToString(record.captions());
    const WindowSnapshot* progress = question->window(progressCaption);
    ASSERT_NE(progress, nullptr);
    // The destination shows that the click met the compaction's window.
    EXPECT_EQ(progress->control(CONTROL_DESTINATION_PATH).text, gamePath("data\\world.dat"));
    EXPECT_EQ(question->newest.owner, progress->handle);

    // Unlike in CancelledCopy, Yes does not make the run fail: the archive is finished, the
    // registry value is written and the exit code is 0.
    EXPECT_EQ(record.exitCode, 0u);
    EXPECT_EQ(record.captions().back(), finishedCaption);
    expectMergedAndPacked();
    EXPECT_EQ(gameValues().at("Version"), "2.0.2");
}

}  // namespace
}  // namespace tl2::patcher::e2e
