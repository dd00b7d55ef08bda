// An interrupted merge is always undone or finished: the merge run with every
// change to the installed archive and its side file recorded, then cut off
// after each change, as a killed process and as a power loss, and recovered.
// The archive must then be byte for byte the one before the merge or the one
// a clean merge leaves.
#include <tl2/merge.h>
#include <tl2/merge_recovery.h>
#include <tl2/platform/change_recording.h>
#include <tl2/platform/file.h>

#include <iostream>
#include <string>
#include <vector>

#include "archive_api_fixture.h"
#include "archive_builder.h"
#include "entry_streams.h"
#include "quiet_observer.h"

namespace tl2::test {
namespace {

using platform::CrashKind;
using platform::FaultPoint;
using platform::FileContents;

struct MergeCase {
    const char* name;
    ArchiveBuilder installed;
    ArchiveBuilder patch;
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

    ArchiveBuilder large = ArchiveBuilder()
                               .add("first", 1, 0, "first")
                               .add("old", 1, 0, patternBytes(1200000, 8))
                               .add("big", 1, 0, patternBytes(3000000, 9))
                               .add("last", 1, 0, "last");
    large.header().revision = 1;
    ArchiveBuilder largePatch =
        ArchiveBuilder().add("old", 1, 0, "replaced").add("added", 2, 0, patternBytes(70000, 10));
    largePatch.header().revision = 2;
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
    return {{"copied window", wide, widePatch},
            {"copied windows", narrow, narrowPatch},
            {"straight windows", large, largePatch},
            {"grouped moves", holes, holesPatch}};
}

class MergeRecoveryTest : public ArchiveApiTest {
protected:
    bool merge() {
        return static_cast<bool>(
            mergePatchArchive(*system, installedPath.c_str(), patchPath.c_str(), observer));
    }

    void materialize(const FileContents& files) {
        for (const auto& [file, content] : files) {
            if (content) {
                writeFileBytes(file, *content);
            } else {
                platform::deleteFile(file.c_str());
            }
        }
    }

    const std::string installedPath = path("installed.arc");
    const std::string sidePath = installedPath + mergeSideFileSuffix;
    const std::string patchPath = path("patch.arc");
    QuietObserver observer;
};

TEST_F(MergeRecoveryTest, ACrashAfterAnyChangeRecoversTheOldOrTheNewArchive) {
    for (const MergeCase& c : mergeCases()) {
        SCOPED_TRACE(c.name);
        c.installed.writeTo(installedPath);
        c.patch.writeTo(patchPath);
        const Bytes before = c.installed.bytes();
        platform::startRecordingChanges();
        ASSERT_TRUE(merge());
        const std::vector<platform::FileChange> changes = platform::stopRecordingChanges();
        const Bytes after = readFileBytes(installedPath);
        ASSERT_FALSE(platform::pathExists(sidePath.c_str()));
        ASSERT_NE(before, after);

        const FileContents start = {{installedPath, before}, {sidePath, std::nullopt}};
        int old = 0;
        int merged = 0;
        for (std::size_t count = 0; count <= changes.size(); ++count) {
            for (const CrashKind kind : {CrashKind::killedProcess, CrashKind::powerLoss}) {
                SCOPED_TRACE(testing::Message()
                             << "after change " << count << " of " << changes.size() << ", kind "
                             << static_cast<int>(kind));
                materialize(platform::filesAfterCrash(start, changes, count, kind));
                ASSERT_NE(recoverPendingMerge(installedPath.c_str()), MergeRecovery::failed);
                ASSERT_FALSE(platform::pathExists(sidePath.c_str()));
                const Bytes recovered = readFileBytes(installedPath);
                ASSERT_TRUE(recovered == before || recovered == after);
                (recovered == before ? old : merged) += 1;
                if (recovered == before && kind == CrashKind::killedProcess) {
                    // Applying the patch again ends as the clean merge does.
                    ASSERT_TRUE(merge());
                    ASSERT_EQ(readFileBytes(installedPath), after);
                }
            }
        }
        std::cout << c.name << ": " << changes.size() + 1
                  << " crash points, each as a killed process and as a power loss; recovered "
                  << old << " times to the old archive, " << merged << " times to the new one\n";
        EXPECT_GT(old, 0);
        EXPECT_GT(merged, 0);
    }
}

// The syncs a merge makes, whatever its number of entries and windows: the
// side file before the archive's first change, the merged archive before the
// compacting record, that record before the first move, and the final
// archive before the side file goes.
TEST_F(MergeRecoveryTest, SyncsOnlyWhereTheOrderOfTheFilesNeedsIt) {
    for (const MergeCase& c : mergeCases()) {
        SCOPED_TRACE(c.name);
        c.installed.writeTo(installedPath);
        c.patch.writeTo(patchPath);
        platform::startRecordingChanges();
        ASSERT_TRUE(merge());
        const std::vector<platform::FileChange> changes = platform::stopRecordingChanges();

        std::vector<std::string> syncs;
        bool archiveChangedBeforeASync = false;
        for (const platform::FileChange& change : changes) {
            if (change.kind == platform::FileChange::Kind::sync) {
                syncs.push_back(change.path);
            } else if (change.path == installedPath && syncs.empty()) {
                archiveChangedBeforeASync = true;
            }
        }
        EXPECT_FALSE(archiveChangedBeforeASync);
        EXPECT_EQ(syncs, (std::vector<std::string>{sidePath, installedPath, sidePath,
                                                   installedPath}));
    }
}

// A full disk or a failing disk at any write or sync of the merge: false,
// and the archive is then, or after the recovery of the next edit open, the
// old one or the new one.
TEST_F(MergeRecoveryTest, AFailingWriteOrSyncAnywhereLeavesARecoverableArchive) {
    const MergeCase c = mergeCases()[0];
    c.patch.writeTo(patchPath);
    c.installed.writeTo(installedPath);
    ASSERT_TRUE(merge());
    const Bytes after = readFileBytes(installedPath);
    const Bytes before = c.installed.bytes();
    for (const FaultPoint point : {FaultPoint::write, FaultPoint::sync}) {
        int failures = 0;
        for (int nth = 1;; ++nth) {
            SCOPED_TRACE(testing::Message() << static_cast<int>(point) << " #" << nth);
            ASSERT_LT(nth, 2000) << "the merge never completes";
            c.installed.writeTo(installedPath);
            platform::injectFault(point, nth, true);
            bool mergedNow = false;
            {
                DebugLineCapture quiet;
                mergedNow = merge();
            }
            platform::clearFaults();
            if (mergedNow) break;
            ++failures;
            {
                Held<Archive> reopened = open(OpenMode::openEdit2, installedPath);
                ASSERT_TRUE(reopened) << "the edit open recovers first";
            }
            EXPECT_FALSE(platform::pathExists(sidePath.c_str()));
            const Bytes recovered = readFileBytes(installedPath);
            EXPECT_TRUE(recovered == before || recovered == after);
        }
        EXPECT_GT(failures, 2) << static_cast<int>(point);
    }
}

TEST_F(MergeRecoveryTest, ASideFileOfAnotherArchiveIsNeverApplied) {
    const MergeCase c = mergeCases()[0];
    c.installed.writeTo(installedPath);
    c.patch.writeTo(patchPath);
    // A merge cut off at its first change to the archive leaves a side file.
    platform::startRecordingChanges();
    ASSERT_TRUE(merge());
    const auto changes = platform::stopRecordingChanges();
    std::size_t firstArchiveChange = 0;
    while (changes[firstArchiveChange].path != installedPath) ++firstArchiveChange;
    materialize(platform::filesAfterCrash({{installedPath, c.installed.bytes()}, {sidePath, {}}},
                                          changes, firstArchiveChange, CrashKind::killedProcess));
    ASSERT_TRUE(platform::pathExists(sidePath.c_str()));

    // The archive is then replaced by another one (another creation time).
    ArchiveBuilder other = ArchiveBuilder().add("z", 1, 0, "another archive");
    other.header().creationTime = decodeHeader(c.installed.bytes().data()).creationTime + 1;
    other.writeTo(installedPath);
    {
        DebugLineCapture quiet;
        EXPECT_EQ(recoverPendingMerge(installedPath.c_str()), MergeRecovery::failed);
        EXPECT_FALSE(open(OpenMode::openEdit2, installedPath)) << "refused for editing";
    }
    EXPECT_TRUE(open(OpenMode::openRead, installedPath)) << "a read open as before";
    EXPECT_EQ(readFileBytes(installedPath), other.bytes());
    EXPECT_TRUE(platform::pathExists(sidePath.c_str()));

    // Creating an archive over it drops the side file with the archive it was for.
    EXPECT_TRUE(open(OpenMode::createEdit2, installedPath));
    EXPECT_FALSE(platform::pathExists(sidePath.c_str()));
    EXPECT_EQ(recoverPendingMerge(installedPath.c_str()), MergeRecovery::nothingPending);
}

}  // namespace
}  // namespace tl2::test
