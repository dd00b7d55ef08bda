// repair and verify around an interrupted merge: verify names the pending
// journal, repair undoes or finishes the merge and says which.
#include <gtest/gtest.h>
#include <tl2/crash_files.h>
#include <tl2/journal.h>
#include <tl2/platform/change_recording.h>
#include <tl2/platform/file.h>
#include <tl2/raw_access.h>

#include <algorithm>
#include <filesystem>

#include "archive_builder.h"
#include "tool_fixture.h"

namespace tl2::test {
namespace {

class ToolRepairTest : public ToolTest {
protected:
    void SetUp() override {
        installed.header().revision = 1;
        patch.header().revision = 2;
        installed.writeTo(installedPath);
        patch.writeTo(patchPath);
    }

    // Leaves the files as a process killed right after change count of the
    // merge left them.
    void mergeKilledAfter(const std::vector<platform::FileChange>& changes, std::size_t count) {
        rebuildFiles(platform::filesAfterKill(
            {{installedPath, installed.bytes()}, {journalPath, std::nullopt}}, changes, count));
    }

    std::vector<platform::FileChange> recordedMerge() {
        platform::startRecordingChanges();
        const ToolRun run = runTl2arc({"merge", installedPath, patchPath});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        return platform::stopRecordingChanges();
    }

    ArchiveBuilder installed = ArchiveBuilder()
                                   .add("a", 1, 0, std::string(3000, 'a'))
                                   .add("b", 1, 0, std::string(5000, 'b'));
    ArchiveBuilder patch = ArchiveBuilder().add("a", 1, 0, "patched a");
    const std::string installedPath = path("installed.arc");
    const std::string journalPath = installedPath + journalSuffix;
    const std::string patchPath = path("patch.arc");
};

TEST_F(ToolRepairTest, VerifyNamesAPendingJournalAndRepairSaysWhatItDid) {
    const auto changes = recordedMerge();
    const Bytes merged = readFileBytes(installedPath);
    // The tool's own edit open before the merge flushes too: the first change
    // of the merge itself comes after the journal's.
    std::size_t firstArchiveWrite = 0;
    while (changes[firstArchiveWrite].path != journalPath) ++firstArchiveWrite;
    while (changes[firstArchiveWrite].path != installedPath) ++firstArchiveWrite;
    std::size_t journalRemoved = changes.size();
    while (changes[--journalRemoved].kind != platform::FileChange::Kind::remove) {
    }

    const struct {
        std::size_t count;
        const char* said;
        Bytes expected;
    } cases[] = {
        {firstArchiveWrite + 1, "undone", installed.bytes()},
        {journalRemoved, "finished", merged},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said);
        mergeKilledAfter(changes, c.count);
        ASSERT_TRUE(platform::pathExists(journalPath.c_str()));

        const ToolRun verify = runTl2arc({"verify", installedPath});
        EXPECT_TRUE(failedNaming(verify, installedPath));
        EXPECT_NE(verify.err.find(journalPath), std::string::npos) << verify.err;

        const ToolRun repair = runTl2arc({"repair", installedPath});
        EXPECT_EQ(repair.exitCode, 0) << repair.err;
        EXPECT_NE(repair.out.find(c.said), std::string::npos) << repair.out;
        EXPECT_EQ(readFileBytes(installedPath), c.expected);
        EXPECT_EQ(runTl2arc({"verify", installedPath}).exitCode, 0);
    }

    const ToolRun nothing = runTl2arc({"repair", installedPath});
    EXPECT_EQ(nothing.exitCode, 0);
    EXPECT_EQ(nothing.out,
              installedPath +
                  ": no interrupted merge, edit or compaction to recover; the archive is sound\n");
}

// Between the merge's final header and its cut behind the packed index, the
// archive refuses every read open; wherever the merge stopped, a read
// command either works or says that the journal must be applied first.
TEST_F(ToolRepairTest, AReadCommandThatCannotOpenTheArchiveNamesThePendingJournal) {
    const auto changes = recordedMerge();
    int refusals = 0;
    for (std::size_t count = 1; count < changes.size(); ++count) {
        mergeKilledAfter(changes, count);
        if (!platform::pathExists(journalPath.c_str())) continue;
        for (const char* command : {"list", "info"}) {
            SCOPED_TRACE(std::string(command) + " after change " + std::to_string(count));
            const ToolRun run = runTl2arc({command, installedPath});
            if (run.exitCode == 0) continue;
            ++refusals;
            EXPECT_TRUE(failedNaming(run, installedPath));
            EXPECT_NE(run.err.find(journalPath + ": run \"tl2arc repair\""), std::string::npos)
                << run.err;
        }
    }
    EXPECT_GT(refusals, 0) << "no kill point left an archive that a read open refuses";
}

// Without a journal repair has nothing to work from: it fails on a damaged
// file instead of calling it done, and leaves the file as it is.
TEST_F(ToolRepairTest, WithoutAJournalADamagedArchiveIsRefusedAndLeftAlone) {
    Bytes cut = installed.bytes();
    cut.resize(100);
    writeFileBytes(path("cut.arc"), cut);
    writeFileBytes(path("readme.txt"), Bytes{'h', 'i', '\n'});
    Bytes marked = installed.bytes();
    HeaderBytes header;
    std::copy_n(marked.begin(), headerSize, header.begin());
    header = withJournalMark(header, JournalMark::merging);
    std::copy(header.begin(), header.end(), marked.begin());
    writeFileBytes(path("marked.arc"), marked);
    const std::pair<std::string, std::string> cases[] = {
        {path("marked.arc"),
         "cannot repair it: it is in the middle of a merge, edit or compaction (its header "
         "carries the journal's mark), and its journal " +
             path("marked.arc") +
             ".tl2-journal, which alone could finish or undo the change, is gone"},
        {path("cut.arc"),
         "cannot repair it: no interrupted merge, edit or compaction to recover, and not a sound "
         "archive: the index offset"},
        {path("readme.txt"),
         "cannot repair it: no interrupted merge, edit or compaction to recover, and not an "
         "archive"},
        {path("missing.arc"), "no such file"},
    };
    for (const auto& [file, cause] : cases) {
        SCOPED_TRACE(file);
        const Bytes before = platform::pathExists(file.c_str()) ? readFileBytes(file) : Bytes{};
        const ToolRun run = runTl2arc({"repair", file});
        EXPECT_TRUE(failedNaming(run, file));
        EXPECT_NE(run.err.find(": " + cause), std::string::npos) << run.err;
        if (!before.empty()) {
            EXPECT_EQ(readFileBytes(file), before);
        }
    }
}

// A journal left beside another file put in the archive's place: repair and
// verify say so and how to go on, and only the explicit option removes it.
TEST_F(ToolRepairTest, AJournalOfAnotherFileIsNamedAndRemovedOnlyWhenAsked) {
    const auto changes = recordedMerge();
    std::size_t firstArchiveWrite = 0;
    while (changes[firstArchiveWrite].path != journalPath) ++firstArchiveWrite;
    while (changes[firstArchiveWrite].path != installedPath) ++firstArchiveWrite;
    mergeKilledAfter(changes, firstArchiveWrite);
    ASSERT_TRUE(platform::pathExists(journalPath.c_str()));
    // Reinstalled from the media: the same bytes as before, another file.
    const std::string media = path("media.arc");
    installed.writeTo(media);
    std::filesystem::rename(media, installedPath);

    const char* cause = "belongs to another file";
    const ToolRun verify = runTl2arc({"verify", installedPath});
    EXPECT_TRUE(failedNaming(verify, installedPath));
    EXPECT_NE(verify.err.find(cause), std::string::npos) << verify.err;
    const ToolRun repair = runTl2arc({"repair", installedPath});
    EXPECT_NE(repair.exitCode, 0);
    EXPECT_NE(repair.err.find(journalPath), std::string::npos) << repair.err;
    EXPECT_NE(repair.err.find(cause), std::string::npos) << repair.err;
    EXPECT_NE(repair.err.find("--discard-foreign-journal"), std::string::npos) << repair.err;
    EXPECT_TRUE(platform::pathExists(journalPath.c_str()));

    const ToolRun discard = runTl2arc({"repair", "--discard-foreign-journal", installedPath});
    EXPECT_EQ(discard.exitCode, 0) << discard.err;
    EXPECT_FALSE(platform::pathExists(journalPath.c_str()));
    EXPECT_EQ(readFileBytes(installedPath), installed.bytes());
    EXPECT_EQ(runTl2arc({"verify", installedPath}).exitCode, 0);
}

// A copy of an archive killed mid-merge, with the journal beside it: the
// journal is another file's, but the archive still carries the mark, and
// removing the journal would leave nothing that could ever finish the change.
TEST_F(ToolRepairTest, DiscardingKeepsTheJournalOfAMarkedArchive) {
    const auto changes = recordedMerge();
    std::size_t firstArchiveWrite = 0;
    while (changes[firstArchiveWrite].path != journalPath) ++firstArchiveWrite;
    while (changes[firstArchiveWrite].path != installedPath) ++firstArchiveWrite;
    mergeKilledAfter(changes, firstArchiveWrite + 1);
    const Bytes killed = readFileBytes(installedPath);
    HeaderBytes header;
    std::copy_n(killed.begin(), headerSize, header.begin());
    ASSERT_TRUE(hasJournalMark(header));
    const std::string copy = path("copy.arc");
    writeFileBytes(copy, killed);
    std::filesystem::rename(copy, installedPath);
    const Bytes journal = readFileBytes(journalPath);

    const ToolRun discard = runTl2arc({"repair", "--discard-foreign-journal", installedPath});
    EXPECT_TRUE(failedNaming(discard, installedPath));
    EXPECT_NE(discard.err.find("carries the journal's mark"), std::string::npos) << discard.err;
    ASSERT_TRUE(platform::pathExists(journalPath.c_str()));
    EXPECT_EQ(readFileBytes(journalPath), journal);
    EXPECT_EQ(readFileBytes(installedPath), killed);
}

// Without a journal, a file cut inside its last record has nothing to
// recover, but it is not called sound: repair says what verify says.
TEST_F(ToolRepairTest, WithoutAJournalAnIndexCutInsideARecordIsNotCalledSound) {
    Bytes cut = installed.bytes();
    cut.resize(cut.size() - 20);
    writeFileBytes(installedPath, cut);
    const ToolRun repair = runTl2arc({"repair", installedPath});
    EXPECT_EQ(repair.exitCode, 0) << repair.err;
    EXPECT_NE(repair.out.find("warning: the index ends in 44 bytes"), std::string::npos)
        << repair.out;
    EXPECT_NE(repair.out.find("1 whole record sound, but the index ends in a part of another"),
              std::string::npos)
        << repair.out;
    EXPECT_EQ(readFileBytes(installedPath), cut);
}

// A merge killed part way, its journal then deleted or cut short: verify
// refuses the archive and names the journal; repair refuses a cut journal
// over it and leaves both as they are.
TEST_F(ToolRepairTest, AnArchiveWhoseJournalWasLostOrCutIsNeverCalledSound) {
    const auto changes = recordedMerge();
    std::size_t firstArchiveWrite = 0;
    while (changes[firstArchiveWrite].path != journalPath) ++firstArchiveWrite;
    while (changes[firstArchiveWrite].path != installedPath) ++firstArchiveWrite;
    for (const std::size_t count : {firstArchiveWrite + 2, changes.size() / 2 + 1}) {
        SCOPED_TRACE("killed after change " + std::to_string(count));
        mergeKilledAfter(changes, count);
        ASSERT_TRUE(platform::pathExists(journalPath.c_str()));
        const Bytes killed = readFileBytes(installedPath);
        const Bytes journal = readFileBytes(journalPath);

        writeFileBytes(journalPath, Bytes(journal.begin(), journal.begin() + 40));
        const ToolRun repair = runTl2arc({"repair", installedPath});
        EXPECT_TRUE(failedNaming(repair, installedPath));
        EXPECT_NE(repair.err.find("cut short or damaged"), std::string::npos) << repair.err;
        const ToolRun damagedVerify = runTl2arc({"verify", installedPath});
        EXPECT_TRUE(failedNaming(damagedVerify, installedPath));
        EXPECT_NE(damagedVerify.err.find("cut short or damaged"), std::string::npos)
            << damagedVerify.err;

        platform::deleteFile(journalPath.c_str());
        const ToolRun lostVerify = runTl2arc({"verify", installedPath});
        EXPECT_TRUE(failedNaming(lostVerify, installedPath));
        EXPECT_NE((lostVerify.out + lostVerify.err).find(".tl2-journal"), std::string::npos)
            << lostVerify.out << lostVerify.err;
        EXPECT_EQ(readFileBytes(installedPath), killed);
    }
}

// The option never removes a journal that recovery would apply.
TEST_F(ToolRepairTest, DiscardingKeepsAJournalThatBelongs) {
    const auto changes = recordedMerge();
    std::size_t journalRemoved = changes.size();
    while (changes[--journalRemoved].kind != platform::FileChange::Kind::remove) {
    }
    mergeKilledAfter(changes, journalRemoved);
    ASSERT_TRUE(platform::pathExists(journalPath.c_str()));
    const Bytes killed = readFileBytes(installedPath);
    const ToolRun discard = runTl2arc({"repair", "--discard-foreign-journal", installedPath});
    EXPECT_NE(discard.exitCode, 0);
    EXPECT_NE(discard.err.find("belongs to this archive"), std::string::npos) << discard.err;
    EXPECT_TRUE(platform::pathExists(journalPath.c_str()));
    EXPECT_EQ(readFileBytes(installedPath), killed);
}

}  // namespace
}  // namespace tl2::test
