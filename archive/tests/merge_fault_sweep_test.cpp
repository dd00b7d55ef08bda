// The whole merge with every call of every kind failing in turn, lasting and
// transient: a false result naming a step, and the installed archive exactly
// the old one or byte for byte what a clean merge leaves, at once or after the
// recovery that the next edit open runs.
#include <gtest/gtest.h>
#include <tl2/fault_sweep.h>
#include <tl2/journal.h>
#include <tl2/merge.h>
#include <tl2/platform/file.h>
#include <tl2/quiet_merge_observer.h>

#include <set>
#include <string>

#include "archive_api_fixture.h"
#include "archive_builder.h"
#include "archive_contents.h"
#include "entry_streams.h"
#include "journal_left.h"

namespace tl2::test {
namespace {

// Installed: a gap in front of "b", so that the compaction moves data.
ArchiveBuilder installedArchive() {
    ArchiveBuilder builder = ArchiveBuilder()
                                 .add("a", 1, 0, patternBytes(100, 1))
                                 .addUnreferencedData(std::string(3000, 'x'))
                                 .add("b", 1, 0, patternBytes(5000, 2))
                                 .add("c", 1, 0x0407, "installed c");
    builder.header().revision = 4;
    return builder;
}

// Patch: replaces "b" (larger) and "c", adds an entry and an empty one.
ArchiveBuilder patchArchive() {
    ArchiveBuilder builder = ArchiveBuilder()
                                 .add("b", 1, 0, patternBytes(7000, 3))
                                 .add("c", 1, 0x0407, "patched c")
                                 .add("d", 2, 0x0409, patternBytes(200, 4))
                                 .add("empty", 3, 0, "");
    builder.header().revision = 5;
    return builder;
}

class MergeFaultSweep : public ArchiveApiTest {
protected:
    DebugLineCapture quiet;  // the library's fault lines
};

TEST_F(MergeFaultSweep, LeavesExactlyTheOldOrTheMergedArchive) {
    const Bytes oldBytes = installedArchive().bytes();
    const Bytes patchBytes = patchArchive().bytes();
    const ArchiveContents merged = mergedContents(installedArchive(), patchArchive());
    const std::string installed = path("installed.arc");
    const std::string patch = path("patch.arc");
    QuietMergeObserver observer;  // allocates nothing: a planned failure lands in the merge
    writeFileBytes(installed, oldBytes);
    writeFileBytes(patch, patchBytes);
    ASSERT_TRUE(mergePatchArchive(*system, installed.c_str(), patch.c_str(), observer));
    const Bytes mergedBytes = readFileBytes(installed);
    MergeResult result;
    std::set<MergeFailure> failures;
    sweepFaults(
        {"merge",
         [&] {
             writeFileBytes(installed, oldBytes);
             writeFileBytes(patch, patchBytes);
         },
         [&] { result = mergePatchArchive(*system, installed.c_str(), patch.c_str(), observer); },
         [&](const FaultRun& fault) {
             failures.insert(result.failure);
             EXPECT_TRUE(result || fault.reached);
             if (result.failure == MergeFailure::commitEntry) {
                 EXPECT_STRNE(result.entryName, "");
             }
             if (!result) {
                 ASSERT_TRUE(open(OpenMode::openEdit2, installed))
                     << "the edit open recovers first";
                 EXPECT_FALSE(platform::pathExists((installed + journalSuffix).c_str()));
             }
             expectJournalLeftOnlyForRecovery(installed, static_cast<bool>(result), fault);
             EXPECT_EQ(readFileBytes(patch), patchBytes) << "the patch changed";
             const Bytes now = readFileBytes(installed);
             if (result || now != oldBytes) {
                 const auto contents = readArchiveContents(*system, installed);
                 ASSERT_TRUE(contents) << "neither the old archive nor an archive at all";
                 EXPECT_EQ(*contents, merged);
                 EXPECT_TRUE(now == mergedBytes) << "merged, but not packed as a clean merge packs";
             }
         }},
        {{everyFaultKind()}});
    // A write that fails inside an entry's commit is reported by the commit,
    // with its entry, not left for the flush to find.
    EXPECT_TRUE(failures.contains(MergeFailure::commitEntry));
}

// Whether a merge is pending is asked without a throw, also when memory runs
// out; an answer that cannot be had is yes, so that nothing goes ahead as if
// no journal were there.
TEST_F(MergeFaultSweep, AskingForAJournalNeverThrowsAndDoubtMeansYes) {
    const std::string archive = path("installed.arc");
    ArchiveBuilder().add("a", 1, 0, "a").writeTo(archive);
    const std::string journal = archive + journalSuffix;
    for (const bool pending : {false, true}) {
        SCOPED_TRACE(pending ? "with a journal" : "without a journal");
        if (pending) writeFileBytes(journal, Bytes{'x'});
        bool answer = !pending;
        sweepFaults({"pending merge asked", [] {}, [&] { answer = hasJournal(archive.c_str()); },
                     [&](const FaultRun& fault) { EXPECT_EQ(answer, pending || fault.reached); }},
                    {{{FaultKind::allocation}}});
    }
}

}  // namespace
}  // namespace tl2::test
