// Power losses under the strict crash model (tl2/platform/power_loss.h)
// during the merge, the recoverable compaction and recovery itself: after
// each, recovery runs, and the archive must open with exactly the old or the
// new entries and bytes, with an outcome that says which. Then each sync of
// a run is left out in turn, and the sweep must notice, but for the syncs
// listed as needless below.
#include <tl2/crash_files.h>
#include <tl2/journal.h>
#include <tl2/merge.h>
#include <tl2/platform/change_recording.h>
#include <tl2/platform/file.h>
#include <tl2/quiet_merge_observer.h>

#include <cctype>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "archive_api_fixture.h"
#include "archive_builder.h"
#include "entry_streams.h"
#include "power_loss_sweep.h"
#include "straight_window_merge.h"

namespace tl2::test {
namespace {

struct MergeCase {
    const char* name;
    ArchiveBuilder installed;
    ArchiveBuilder patch;
    std::size_t syncParts = 1;  // the tests that share its syncs left out
};

// The first gap under and over the compaction's 1 MiB buffer: windows
// through a copy, and windows that move straight.
std::vector<MergeCase> mergeCases() {
    ArchiveBuilder narrow = ArchiveBuilder()
                                .add("a", 1, 0, "installed a")
                                .add("gap", 1, 0, patternBytes(70000, 1))
                                .add("b", 1, 0, patternBytes(300000, 2))
                                .add("c", 1, 0x0407, "installed c");
    narrow.header().revision = 4;
    ArchiveBuilder narrowPatch = ArchiveBuilder()
                                     .add("gap", 1, 0, "small now")
                                     .add("c", 1, 0x0407, "patched c")
                                     .add("new", 2, 0, patternBytes(3000, 3));
    narrowPatch.header().revision = 5;

    return {{"first gap under 1 MiB", narrow, narrowPatch},
            {"first gap over 1 MiB", straightWindowInstalled(2500000), straightWindowPatch(), 3}};
}

// An archive with a gap of 36 bytes before its larger entries.
ArchiveBuilder gappedArchive() {
    ArchiveBuilder archive = ArchiveBuilder()
                                 .add("a", 1, 0, patternBytes(3000, 40))
                                 .addUnreferencedData("36 bytes that no record names....")
                                 .add("b", 1, 0, patternBytes(200000, 41))
                                 .add("c", 2, 0, "c");
    archive.header().revision = 3;
    return archive;
}

// An archive whose one window moves straight and ends where its sources
// begin: the packed index lands on the window's sources.
ArchiveBuilder evenlyGappedArchive() {
    return ArchiveBuilder()
        .add("a", 1, 0, "first")
        .addUnreferencedData(patternBytes(1200000, 50))
        .add("b", 1, 0, patternBytes(1200000, 51));
}

// Syncs of the protocol whose absence no power loss shows, each needless
// under the crash model for the reason given; the protocol still makes
// them. Any other sync left out must be noticed.
struct NeedlessSync {
    const char* protocol;
    std::size_t ordinal;
    bool ofJournal;
    const char* why;
};

constexpr char intoTheGap[] =
    "the first window moves straight into the gap, which holds no entry's bytes: without the "
    "compacting mark recovery redoes it from its sources, which it leaves as they were (the mark "
    "is there for a compacting record damaged later, which DamagedJournalTest damages)";
constexpr char lastMark[] =
    "the last window's mark: the packed index lands clear of that window's sources, and the "
    "packed header and index, synced before the cut, say that every window is done";

constexpr char syncedBeforeTheKill[] =
    "the killed run had synced every journal record that recovery acts on, and its cut; after a "
    "kill between a change and its sync the same sync is needed (\"recovery, first rolled "
    "forward\", and RecoveryCutAnywhereAndRunAgainConverges for the cut)";

constexpr char slotsSynced[] =
    "recovery finds the compacting record without the compacting mark, and writes both mark "
    "slots afresh: their sync, before anything moves, takes the record to the disk too";

constexpr NeedlessSync needlessSyncs[] = {
    {"merge, first gap under 1 MiB", 10, true, lastMark},
    {"merge, first gap over 1 MiB", 6, false, intoTheGap},
    {"merge, first gap over 1 MiB", 12, true, lastMark},
    {"compaction", 9, true, lastMark},
    {"compaction, the packed index over the window's sources", 5, false, intoTheGap},
    {"recovery, first rolled forward", 1, true, slotsSynced},
    {"recovery, first rolled forward", 3, false, intoTheGap},
    {"recovery, first rolled forward", 9, true, lastMark},
    {"recovery, last rolled back", 1, true, syncedBeforeTheKill},
    {"recovery, last rolled forward", 1, true, syncedBeforeTheKill},
    {"recovery, last rolled forward", 2, false, syncedBeforeTheKill},
};

const NeedlessSync* needlessSync(const std::string& protocol, std::size_t ordinal) {
    for (const NeedlessSync& sync : needlessSyncs) {
        if (sync.protocol == protocol && sync.ordinal == ordinal) return &sync;
    }
    return nullptr;
}

class PowerLossTest : public ArchiveApiTest {
public:
    // Puts the archive in place as builder makes it, without a journal, and
    // runs change under recording.
    JournaledRun recorded(const ArchiveBuilder& builder, const std::function<bool()>& change) {
        JournaledRun run{installedPath, {{installedPath, builder.bytes()}, {journalPath, {}}}};
        rebuildFiles(run.start);
        run.before = {contentsOf(builder), builder.bytes().size()};
        platform::startRecordingChanges();
        const bool changed = change();
        run.changes = platform::stopRecordingChanges();
        EXPECT_TRUE(changed);
        run.after = readArchiveState(*system, installedPath).value_or(ArchiveState{});
        run.result = run.after;
        EXPECT_NE(run.before, run.after);
        return run;
    }

    JournaledRun recordedMerge(const MergeCase& c) {
        c.patch.writeTo(patchPath);
        return recorded(c.installed, [&] {
            return static_cast<bool>(
                mergePatchArchive(*system, installedPath.c_str(), patchPath.c_str(), observer));
        });
    }

    JournaledRun recordedCompaction(const ArchiveBuilder& archive) {
        return recorded(archive, [&] {
            return compactRecoverably(*system, installedPath.c_str(),
                                      QuietMergeObserver::ignorePlace,
                                      nullptr) == MergeFailure::none;
        });
    }

    // Recovery's own run from the files as they are now; before and after as
    // in the interrupted run. After a power loss the files are what the disk
    // holds, and they are its start. After a kill at killedAfter, what the
    // killed run did not sync may still be in the page cache alone: its
    // changes up to the kill go in front of recovery's, so that a power loss
    // during recovery may take them back too.
    JournaledRun recordedRecovery(const JournaledRun& interrupted,
                                  std::optional<std::size_t> killedAfter = std::nullopt) {
        JournaledRun run{installedPath, {}, {}, interrupted.before, interrupted.after};
        for (const std::string& file : {installedPath, journalPath}) {
            run.start[file] = platform::pathExists(file.c_str())
                                  ? std::optional<Bytes>(readFileBytes(file))
                                  : std::nullopt;
        }
        platform::startRecordingChanges();
        const JournalRecovery outcome = recoverJournal(installedPath.c_str());
        const std::vector<platform::FileChange> changes = platform::stopRecordingChanges();
        EXPECT_NE(outcome, JournalRecovery::failed);
        run.result = readArchiveState(*system, installedPath).value_or(ArchiveState{});
        rebuildFiles(run.start);
        if (killedAfter) {
            run.start = interrupted.start;
            run.changes.assign(interrupted.changes.begin(),
                               interrupted.changes.begin() + *killedAfter);
            run.firstCut = *killedAfter;
        }
        run.changes.insert(run.changes.end(), changes.begin(), changes.end());
        return run;
    }

    // Requires a clean sweep that saw the archive come out both ways.
    void expectSound(const std::string& name, const JournaledRun& run) {
        const PowerLossSweep sweep = sweepPowerLosses(*system, run, statesPerPoint());
        std::cout << name << ": " << sweep.points << " points of a power loss, " << sweep.states
                  << " states; recovery";
        const char* separator = ": ";
        for (const auto& [outcome, times] : sweep.outcomes) {
            std::cout << std::exchange(separator, ", ") << shortName(outcome) << " " << times;
        }
        std::cout << "; " << sweep.failures.size() << " failed\n";
        for (std::size_t i = 0; i < sweep.failures.size() && i < 5; ++i) {
            ADD_FAILURE() << name << ": " << describe(sweep.failures[i]);
        }
    }

    // Requires that a sweep notices each sync of record's run left out,
    // where the complete run passes it, but for the syncs listed as needless
    // for protocol, whose absence must stay unnoticed.
    void expectEverySyncNeeded(const std::string& protocol, const std::string& run,
                               const std::function<JournaledRun()>& record, SyncShare share = {}) {
        const PowerLossSweep complete = sweepPowerLosses(*system, record(), statesPerPoint(), true);
        ASSERT_TRUE(complete.failures.empty())
            << run << " fails with every sync: " << describe(complete.failures.front());
        const std::vector<LeftOutSync> syncs = leaveOutEachSync(*system, record, share);
        std::cout << describe(run, syncs);
        EXPECT_FALSE(syncs.empty());
        for (const LeftOutSync& sync : syncs) {
            const NeedlessSync* needless = needlessSync(protocol, sync.ordinal);
            if (needless == nullptr) {
                EXPECT_TRUE(sync.caught)
                    << run << ": sync " << sync.ordinal << " left out, and no power loss showed it";
                continue;
            }
            std::cout << run << ": sync " << sync.ordinal << " is needless: " << needless->why
                      << "\n";
            EXPECT_EQ(sync.path, needless->ofJournal ? journalPath : installedPath)
                << run << ": the list of needless syncs no longer matches, sync " << sync.ordinal;
            EXPECT_FALSE(sync.caught)
                << run << ": sync " << sync.ordinal << " is needed after all; take it off the list";
        }
    }

    const std::string installedPath = path("installed.arc");
    const std::string journalPath = installedPath + journalSuffix;
    const std::string patchPath = path("patch.arc");
    QuietMergeObserver observer;
};

TEST_F(PowerLossTest, AMergeCutAnywhereRecoversTheOldOrTheNewArchive) {
    for (const MergeCase& c : mergeCases()) {
        SCOPED_TRACE(c.name);
        expectSound(c.name, recordedMerge(c));
    }
}

TEST_F(PowerLossTest, ACompactionCutAnywhereRecoversTheOldOrThePackedArchive) {
    expectSound("compaction", recordedCompaction(gappedArchive()));
}

// Recovery after a merge killed or cut by a power loss at every fourth
// point, itself cut by a power loss at each of its points and run again;
// that run cut again halfway, and recovery run a third time.
TEST_F(PowerLossTest, RecoveryCutAnywhereAndRunAgainConverges) {
    const JournaledRun merge = recordedMerge(mergeCases()[1]);
    int recoveries = 0;
    for (std::size_t point = 1; point < merge.changes.size(); point += 4) {
        for (const bool killed : {true, false}) {
            const std::string start = std::string(killed ? "a kill" : "a power loss") +
                                      " after change " + std::to_string(point);
            SCOPED_TRACE(start);
            if (killed) {
                rebuildKilledAfter(merge, point);
            } else {
                rebuildAfterPowerLoss(merge, point, 0, statesPerPoint());
            }
            if (!hasJournal(installedPath.c_str())) continue;
            const JournaledRun recovery =
                recordedRecovery(merge, killed ? std::optional(point) : std::nullopt);
            if (recovery.changes.size() == recovery.firstCut) continue;
            ++recoveries;
            expectSound("recovery after " + start, recovery);

            const std::size_t halfway =
                recovery.firstCut + (recovery.changes.size() - recovery.firstCut) / 2;
            rebuildAfterPowerLoss(recovery, halfway, 0, statesPerPoint());
            if (!hasJournal(installedPath.c_str())) continue;
            expectSound("its rerun cut halfway", recordedRecovery(recovery));
        }
    }
    EXPECT_GT(recoveries, 4);
}

// A run whose syncs are left out in turn, one test each, so that the
// longest sweeps run side by side; the longest run's syncs are shared among
// several tests.
struct SyncedRun {
    std::string protocol;
    std::function<JournaledRun(PowerLossTest&)> record;
    SyncShare share{};
};

// "merge, first gap over 1 MiB, syncs 2, 5, 8, ..." for a share of its syncs.
std::string labelOf(const SyncedRun& run) {
    if (run.share.parts == 1) return run.protocol;
    std::string label = run.protocol + ", syncs ";
    for (std::size_t i = 0; i < 3; ++i) {
        label += std::to_string(run.share.part + 1 + i * run.share.parts) + ", ";
    }
    return label + "...";
}

void PrintTo(const SyncedRun& run, std::ostream* out) {
    *out << labelOf(run);
}

std::vector<SyncedRun> syncedRuns() {
    std::vector<SyncedRun> runs;
    for (const MergeCase& c : mergeCases()) {
        for (std::size_t part = 0; part < c.syncParts; ++part) {
            runs.push_back({std::string("merge, ") + c.name,
                            [c](PowerLossTest& test) { return test.recordedMerge(c); },
                            {part, c.syncParts}});
        }
    }
    runs.push_back({"compaction",
                    [](PowerLossTest& test) { return test.recordedCompaction(gappedArchive()); }});
    // The last window's mark is needed where the packed index overwrites
    // that window's sources.
    runs.push_back(
        {"compaction, the packed index over the window's sources",
         [](PowerLossTest& test) { return test.recordedCompaction(evenlyGappedArchive()); }});
    return runs;
}

// "merge, first gap under 1 MiB" as a test name: merge_first_gap_under_1_MiB.
std::string testName(const std::string& protocol) {
    std::string name;
    for (const char c : protocol) {
        if (std::isalnum(static_cast<unsigned char>(c))) {
            name += c;
        } else if (!name.empty() && name.back() != '_') {
            name += '_';
        }
    }
    if (!name.empty() && name.back() == '_') name.pop_back();
    return name;
}

class SyncLeftOutTest : public PowerLossTest, public ::testing::WithParamInterface<SyncedRun> {};

TEST_P(SyncLeftOutTest, IsNoticedUnlessNeedless) {
    const SyncedRun& run = GetParam();
    expectEverySyncNeeded(
        run.protocol, labelOf(run), [&] { return run.record(*this); }, run.share);
}

INSTANTIATE_TEST_SUITE_P(MergeAndCompaction, SyncLeftOutTest, ::testing::ValuesIn(syncedRuns()),
                         [](const ::testing::TestParamInfo<SyncedRun>& run) {
                             return testName(labelOf(run.param));
                         });

// Recovery after a kill where it has the most to do: the last point that
// it rolls back, the first and the last that it rolls forward.
class RecoverySyncLeftOutTest : public PowerLossTest,
                                public ::testing::WithParamInterface<const char*> {
protected:
    // The merge's kill points by what recovery does after them.
    std::map<std::string, std::size_t> recoveryStarts(const JournaledRun& merge) {
        std::map<std::string, std::size_t> starts;
        for (std::size_t point = 1; point < merge.changes.size(); ++point) {
            rebuildKilledAfter(merge, point);
            const JournalRecovery outcome = recoverJournal(installedPath.c_str());
            if (outcome == JournalRecovery::rolledBack) starts["last rolled back"] = point;
            if (outcome == JournalRecovery::rolledForward) {
                starts.try_emplace("first rolled forward", point);
                starts["last rolled forward"] = point;
            }
        }
        return starts;
    }
};

TEST_P(RecoverySyncLeftOutTest, IsNoticedUnlessNeedless) {
    const JournaledRun merge = recordedMerge(mergeCases()[1]);
    const std::map<std::string, std::size_t> starts = recoveryStarts(merge);
    ASSERT_EQ(starts.size(), 3u);
    const std::size_t point = starts.at(GetParam());
    const std::string protocol = std::string("recovery, ") + GetParam();
    expectEverySyncNeeded(protocol,
                          protocol + " (a kill after change " + std::to_string(point) + ")", [&] {
                              rebuildKilledAfter(merge, point);
                              return recordedRecovery(merge, point);
                          });
}

INSTANTIATE_TEST_SUITE_P(AfterAKill, RecoverySyncLeftOutTest,
                         ::testing::Values("last rolled back", "first rolled forward",
                                           "last rolled forward"),
                         [](const ::testing::TestParamInfo<const char*>& start) {
                             return testName(start.param);
                         });

}  // namespace
}  // namespace tl2::test
