// An interrupted merge is always undone or finished: the merge run with every
// change to the installed archive and its journal recorded, then cut off
// after each change as a killed process, and recovered.
// The archive must then be byte for byte the one before the merge or the one
// a clean merge leaves.
#include <tl2/crash_files.h>
#include <tl2/journal.h>
#include <tl2/merge.h>
#include <tl2/platform/change_recording.h>
#include <tl2/platform/file.h>
#include <tl2/quiet_merge_observer.h>

#include <functional>
#include <iostream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "archive_api_fixture.h"
#include "archive_builder.h"
#include "entry_streams.h"
#include "format/format.h"
#include "straight_window_merge.h"

namespace tl2::test {
namespace {

using platform::FileContents;

struct MergeCase {
    const char* name;
    ArchiveBuilder installed;
    ArchiveBuilder patch;
    // Where the compaction frees less than the merged index takes, the side
    // file holds a copy of it; otherwise it names the one in the archive.
    bool mergedIndexCopied = false;
};

// The compaction's three kinds of plan: one window through a copy (a gap of
// 70 KB), several windows through a copy (a gap of 36 bytes before 2.2 MB),
// and several windows that move straight (a gap of 1.2 MB before 3 MB);
// entries replaced, added and left in place.
std::vector<MergeCase> mergeCases() {
    ArchiveBuilder wide = ArchiveBuilder()
                              .add("a", 1, 0, "installed a")
                              .addUnreferencedData(std::string(70000, 'x'))
                              .add("b", 1, 0, patternBytes(100000, 1))
                              .add("c", 1, 0x0407, "installed c");
    wide.header().revision = 4;
    ArchiveBuilder widePatch = ArchiveBuilder()
                                   .add("b", 1, 0, patternBytes(150000, 2))
                                   .add("c", 1, 0x0407, "patched c")
                                   .add("new", 2, 0, patternBytes(3000, 3))
                                   .add("empty", 3, 0, "");
    widePatch.header().revision = 5;

    ArchiveBuilder narrow = ArchiveBuilder()
                                .add("first", 1, 0, patternBytes(500, 4))
                                .add("tiny", 1, 0, "0123456789abcdefghijklmnopqrstuvwxyz")
                                .add("big", 1, 0, patternBytes(2200000, 5))
                                .add("last", 1, 0, patternBytes(300, 6));
    narrow.header().revision = 7;
    ArchiveBuilder narrowPatch =
        ArchiveBuilder().add("tiny", 1, 0, "patched").add("last", 1, 0, patternBytes(200, 7));
    narrowPatch.header().revision = 8;

    const ArchiveBuilder large = straightWindowInstalled(3000000);
    const ArchiveBuilder largePatch = straightWindowPatch();
    // A gap over a mebibyte, then small entries between replaced ones: moves
    // of a straight window that go together in one read and one write.
    ArchiveBuilder holes = ArchiveBuilder().add("old", 1, 0, patternBytes(1200000, 11));
    ArchiveBuilder holesPatch = ArchiveBuilder().add("old", 1, 0, "replaced");
    for (std::uint32_t i = 0; i < 5; ++i) {
        const std::string hole = "hole" + std::to_string(i);
        holes.add(("keep" + std::to_string(i)).c_str(), 1, 0, patternBytes(2000 + i, 12 + i))
            .add(hole.c_str(), 1, 0, patternBytes(1000, 20 + i));
        holesPatch.add(hole.c_str(), 1, 0, "patched");
    }
    holes.header().revision = 3;
    holesPatch.header().revision = 4;
    // Only new entries: the old index is the one gap, smaller than the
    // merged index.
    ArchiveBuilder kept =
        ArchiveBuilder().add("a", 1, 0, patternBytes(1000, 30)).add("b", 1, 0, "kept b");
    kept.header().revision = 5;
    ArchiveBuilder additions = ArchiveBuilder()
                                   .add("c", 1, 0, patternBytes(3000, 31))
                                   .add("d", 2, 0, "added d")
                                   .add("e", 2, 0x0409, patternBytes(500, 32));
    additions.header().revision = 6;
    return {{"copied window", wide, widePatch},
            {"copied windows", narrow, narrowPatch},
            {"straight windows", large, largePatch},
            {"grouped moves", holes, holesPatch},
            {"only additions", kept, additions, true}};
}

class JournalRecoveryTest : public ArchiveApiTest {
protected:
    bool merge() {
        return static_cast<bool>(
            mergePatchArchive(*system, installedPath.c_str(), patchPath.c_str(), observer));
    }

    // The changes of a clean merge of c, recorded.
    std::vector<platform::FileChange> recordedMerge(const MergeCase& c) {
        c.installed.writeTo(installedPath);
        c.patch.writeTo(patchPath);
        platform::startRecordingChanges();
        const bool merged = merge();
        std::vector<platform::FileChange> changes = platform::stopRecordingChanges();
        EXPECT_TRUE(merged);
        return changes;
    }

    // Rebuilds the files as a kill after each of changes leaves them,
    // recovers, and requires before or after byte for byte; afterUndone runs
    // where the kill was undone.
    void killAfterEveryChange(const char* name, const Bytes& before,
                              const std::vector<platform::FileChange>& changes, const Bytes& after,
                              const std::function<void()>& afterUndone) {
        ASSERT_FALSE(platform::pathExists(journalPath.c_str()));
        ASSERT_NE(before, after);
        const FileContents start = {{installedPath, before}, {journalPath, std::nullopt}};
        int old = 0;
        int changed = 0;
        for (std::size_t count = 0; count <= changes.size(); ++count) {
            SCOPED_TRACE(testing::Message()
                         << "after change " << count << " of " << changes.size());
            rebuildFiles(platform::filesAfterKill(start, changes, count));
            ASSERT_NE(recoverJournal(installedPath.c_str()), JournalRecovery::failed);
            ASSERT_FALSE(platform::pathExists(journalPath.c_str()));
            const Bytes recovered = readFileBytes(installedPath);
            ASSERT_TRUE(recovered == before || recovered == after);
            (recovered == before ? old : changed) += 1;
            if (recovered == before) afterUndone();
        }
        std::cout << name << ": " << changes.size() + 1 << " points of a kill; recovered " << old
                  << " times to the old archive, " << changed << " times to the new one\n";
        EXPECT_GT(old, 0);
        EXPECT_GT(changed, 0);
    }

    const std::string installedPath = path("installed.arc");
    const std::string journalPath = installedPath + journalSuffix;
    const std::string patchPath = path("patch.arc");
    QuietMergeObserver observer;
};

TEST_F(JournalRecoveryTest, AKillAfterAnyChangeRecoversTheOldOrTheNewArchive) {
    for (const MergeCase& c : mergeCases()) {
        SCOPED_TRACE(c.name);
        const Bytes before = c.installed.bytes();
        const std::vector<platform::FileChange> changes = recordedMerge(c);
        const Bytes after = readFileBytes(installedPath);
        // Applying the patch again after a kill that was undone ends as the
        // clean merge does.
        killAfterEveryChange(c.name, before, changes, after, [&] {
            ASSERT_TRUE(merge());
            ASSERT_EQ(readFileBytes(installedPath), after);
        });
    }
}

// A compaction on its own runs under the same journal: a crash anywhere
// leaves the archive as it was or compacted. Gaps of more and of less than
// the index: the journal names the index in the archive, or copies it.
TEST_F(JournalRecoveryTest, ACompactionOnItsOwnRecoversTheOldOrThePackedArchive) {
    const ArchiveBuilder wideGap = mergeCases()[0].installed;
    const ArchiveBuilder narrowGap = ArchiveBuilder()
                                         .add("a", 1, 0, patternBytes(3000, 40))
                                         .addUnreferencedData("36 bytes that no record names....")
                                         .add("b", 1, 0, patternBytes(5000, 41))
                                         .add("c", 2, 0, "c");
    for (const auto& [name, archive] :
         {std::pair{"named index", wideGap}, std::pair{"copied index", narrowGap}}) {
        SCOPED_TRACE(name);
        archive.writeTo(installedPath);
        const Bytes before = archive.bytes();
        platform::startRecordingChanges();
        ASSERT_EQ(compactRecoverably(*system, installedPath.c_str(),
                                     QuietMergeObserver::ignorePlace, nullptr),
                  MergeFailure::none);
        const std::vector<platform::FileChange> changes = platform::stopRecordingChanges();
        const Bytes after = readFileBytes(installedPath);
        EXPECT_LT(after.size(), before.size());
        killAfterEveryChange(name, before, changes, after, [] {});
    }
}

// The syncs a merge makes and what each orders: the journal before the
// archive's mark, the mark before the archive's first change, the merged
// archive before the compacting record, that record before the archive's
// compacting mark, and that mark before the first move;
// then per window the archive before its mark and the mark before the next
// window (a copied window's copy, then its mark, synced before its moves); at the end
// the packed index before the cut that drops a merged index named in the
// archive, and everything before the header without the mark.
TEST_F(JournalRecoveryTest, SyncsWhereTheOrderOfTheFilesNeedsIt) {
    for (const MergeCase& c : mergeCases()) {
        SCOPED_TRACE(c.name);
        const std::vector<platform::FileChange> changes = recordedMerge(c);

        std::string syncs;  // J for the journal, A for the archive
        std::optional<std::size_t> firstArchiveWrite;
        for (std::size_t i = 0; i < changes.size(); ++i) {
            const platform::FileChange& change = changes[i];
            if (change.kind == platform::FileChange::Kind::sync) {
                syncs += change.path == installedPath ? 'A' : 'J';
            } else if (change.path == installedPath && !firstArchiveWrite) {
                firstArchiveWrite = i;
                EXPECT_EQ(syncs, "J") << "the journal first";
            }
        }
        ASSERT_TRUE(firstArchiveWrite);
        const platform::FileChange& mark = changes[*firstArchiveWrite];
        ASSERT_EQ(mark.offset, 0u);
        ASSERT_EQ(mark.bytes.size(), headerSize);
        EXPECT_TRUE(
            std::equal(journalMarkMagic.begin(), journalMarkMagic.end(), mark.bytes.begin(),
                       [](char m, unsigned char b) { return static_cast<unsigned char>(m) == b; }));

        const std::string start = "JAAJA";
        const std::string end = c.mergedIndexCopied ? "AA" : "AAA";
        ASSERT_GE(syncs.size(), start.size() + end.size()) << syncs;
        EXPECT_EQ(syncs.substr(0, start.size()), start);
        EXPECT_EQ(syncs.substr(syncs.size() - end.size()), end);
        const std::string windows =
            syncs.substr(start.size(), syncs.size() - start.size() - end.size());
        EXPECT_TRUE(std::regex_match(windows, std::regex("((JJ)?AJ)+"))) << syncs;
    }
}

// While a change is under way the archive says so: with its journal lost
// (deleted, left on another disk), every open refuses it, instead of reading
// entries that are neither the old nor the new ones.
TEST_F(JournalRecoveryTest, WithoutItsJournalAnArchiveInTheMiddleOfAChangeIsRefused) {
    for (const MergeCase& c : mergeCases()) {
        SCOPED_TRACE(c.name);
        const Bytes before = c.installed.bytes();
        const auto changes = recordedMerge(c);
        const Bytes after = readFileBytes(installedPath);
        const FileContents start = {{installedPath, before}, {journalPath, std::nullopt}};
        int refused = 0;
        for (std::size_t count = 0; count <= changes.size(); ++count) {
            SCOPED_TRACE(testing::Message() << "after change " << count);
            FileContents files = platform::filesAfterKill(start, changes, count);
            files[journalPath] = std::nullopt;
            rebuildFiles(files);
            const Bytes left = readFileBytes(installedPath);
            if (left == before || left == after) continue;
            ++refused;
            DebugLineCapture said;
            for (const OpenMode mode : {OpenMode::openRead, OpenMode::openPatch, OpenMode::openEdit,
                                        OpenMode::openEdit2}) {
                EXPECT_FALSE(open(mode, installedPath)) << nameOf(mode);
            }
            ASSERT_FALSE(said.lines().empty());
            EXPECT_NE(said.lines().front().find(".tl2-journal"), std::string::npos)
                << said.lines().front();
            EXPECT_EQ(readFileBytes(installedPath), left);
        }
        EXPECT_GT(refused, 0);
    }
}

// Recovery checks the merged index that the journal names in the archive
// before it moves a byte by it: damaged, the archive is left as it is.
TEST_F(JournalRecoveryTest, ADamagedMergedIndexIsNeverRolledForward) {
    const MergeCase c = mergeCases()[2];
    const auto changes = recordedMerge(c);
    const Bytes after = readFileBytes(installedPath);
    // Cut off right after the compacting record is synced: the journal,
    // the mark, the merged archive, then the record.
    std::size_t syncs = 0;
    std::size_t cut = 0;
    while (syncs < 4) {
        if (changes[cut].kind == platform::FileChange::Kind::sync) ++syncs;
        ++cut;
    }
    const FileContents start = {{installedPath, c.installed.bytes()}, {journalPath, std::nullopt}};
    rebuildFiles(platform::filesAfterKill(start, changes, cut));
    Bytes merged = readFileBytes(installedPath);
    const std::uint64_t mergedIndex = decodeHeader(merged.data()).indexOffset;
    merged[mergedIndex + 20] ^= 1;
    writeFileBytes(installedPath, merged);
    {
        DebugLineCapture quiet;
        EXPECT_EQ(recoverJournal(installedPath.c_str()), JournalRecovery::failed);
    }
    EXPECT_EQ(readFileBytes(installedPath), merged);
    EXPECT_TRUE(platform::pathExists(journalPath.c_str()));

    merged[mergedIndex + 20] ^= 1;
    writeFileBytes(installedPath, merged);
    EXPECT_EQ(recoverJournal(installedPath.c_str()), JournalRecovery::rolledForward);
    EXPECT_EQ(readFileBytes(installedPath), after);
}

TEST_F(JournalRecoveryTest, AJournalOfAnotherArchiveIsNeverApplied) {
    const MergeCase c = mergeCases()[0];
    // A merge cut off at its first change to the archive leaves a journal.
    const auto changes = recordedMerge(c);
    std::size_t firstArchiveChange = 0;
    while (changes[firstArchiveChange].path != installedPath) ++firstArchiveChange;
    rebuildFiles(platform::filesAfterKill({{installedPath, c.installed.bytes()}, {journalPath, {}}},
                                          changes, firstArchiveChange));
    ASSERT_TRUE(platform::pathExists(journalPath.c_str()));

    // The archive is then replaced by another one (another creation time).
    ArchiveBuilder other = ArchiveBuilder().add("z", 1, 0, "another archive");
    other.header().creationTime = decodeHeader(c.installed.bytes().data()).creationTime + 1;
    other.writeTo(installedPath);
    {
        DebugLineCapture quiet;
        EXPECT_EQ(recoverJournal(installedPath.c_str()), JournalRecovery::failed);
        EXPECT_FALSE(open(OpenMode::openEdit2, installedPath)) << "refused for editing";
    }
    EXPECT_TRUE(open(OpenMode::openRead, installedPath)) << "a read open as before";
    EXPECT_EQ(readFileBytes(installedPath), other.bytes());
    EXPECT_TRUE(platform::pathExists(journalPath.c_str()));

    // Creating an archive over it drops the journal with the archive it was for.
    EXPECT_TRUE(open(OpenMode::createEdit2, installedPath));
    EXPECT_FALSE(platform::pathExists(journalPath.c_str()));
    EXPECT_EQ(recoverJournal(installedPath.c_str()), JournalRecovery::nothingPending);
}

}  // namespace
}  // namespace tl2::test
