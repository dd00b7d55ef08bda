// The tool's edits and its compaction cut by a power loss under the strict
// crash model: after recovery the archive opens with exactly its entries
// before the edit or after it. The archives that create and add build beside
// their path and rename into place: the path holds the file that was there
// byte for byte, or the new archive whole. Each sync of an edit or a build
// left out in turn must make a power loss show.
#include <gtest/gtest.h>
#include <tl2/archive.h>
#include <tl2/crash_files.h>
#include <tl2/held.h>
#include <tl2/journal.h>
#include <tl2/platform/change_recording.h>
#include <tl2/platform/file.h>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <optional>

#include "archive_api_fixture.h"
#include "archive_builder.h"
#include "power_loss_sweep.h"
#include "tool_fixture.h"

namespace tl2::test {
namespace {

struct EditCase {
    const char* name;
    std::vector<std::string> args;  // after the archive's path
};

// A run that builds the archive beside its path and renames it into place.
struct StagedCase {
    const char* name;
    bool archiveThere;
    std::vector<std::string> args;  // after the archive's path
};

std::vector<std::string> argsFor(const std::vector<std::string>& args, const std::string& archive) {
    std::vector<std::string> all = {args.front(), archive};
    all.insert(all.end(), args.begin() + 1, args.end());
    return all;
}

// The sweep's figures, and its first failures.
void expectNoFailure(const char* run, const PowerLossSweep& sweep) {
    std::cout << run << ": " << sweep.points << " points of a power loss, " << sweep.states
              << " states, " << sweep.failures.size() << " failed\n";
    for (std::size_t i = 0; i < sweep.failures.size() && i < 3; ++i) {
        ADD_FAILURE() << describe(sweep.failures[i]);
    }
}

void expectEachCaught(const char* run, const std::vector<LeftOutSync>& syncs) {
    std::cout << describe(std::string("tl2arc ") + run, syncs);
    EXPECT_FALSE(syncs.empty());
    for (const LeftOutSync& sync : syncs) {
        EXPECT_TRUE(sync.caught) << "sync " << sync.ordinal << " left out unnoticed";
    }
}

std::optional<Bytes> bytesAt(const std::string& path) {
    if (!platform::pathExists(path.c_str())) return std::nullopt;
    return readFileBytes(path);
}

class ToolPowerLossTest : public ToolTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(system);
        std::ofstream(path("entry.bin"), std::ios::binary) << std::string(5000, 'e');
        writeFileBytes(archiveSource, archive.bytes());
    }

    JournaledRun recordedEdit(const EditCase& edit) {
        JournaledRun run{archivePath, {{archivePath, archive.bytes()}, {journalPath, {}}}};
        rebuildFiles(run.start);
        run.before = {contentsOf(archive), archive.bytes().size()};
        platform::startRecordingChanges();
        const ToolRun tool = runTl2arc(argsFor(edit.args, archivePath));
        run.changes = platform::stopRecordingChanges();
        EXPECT_EQ(tool.exitCode, 0) << tool.err;
        run.after = readArchiveState(*system, archivePath).value_or(ArchiveState{});
        run.result = run.after;
        EXPECT_NE(run.before, run.after);
        return run;
    }

    std::vector<EditCase> edits() const {
        const std::string entry = path("entry.bin");
        return {
            {"add replacing an entry", {"add", entry, "--name", "b", "--type", "1"}},
            {"add a new entry", {"add", entry, "--name", "new", "--type", "2"}},
            {"delete", {"delete", "--name", "a", "--type", "1"}},
            {"set", {"set", "--revision", "9"}},
            {"compact", {"compact"}},
        };
    }

    std::vector<StagedCase> stagedRuns() const {
        const std::string entry = path("entry.bin");
        return {
            {"create over an archive", true, {"create", entry, "--type", "3"}},
            {"add to a missing archive", false, {"add", entry, "--name", "new", "--type", "2"}},
        };
    }

    JournaledRun recordedBuild(const StagedCase& staged) {
        JournaledRun run{
            archivePath,
            {{archivePath, staged.archiveThere ? bytesAt(archiveSource) : std::nullopt},
             {partialPath, std::nullopt}}};
        rebuildFiles(run.start);
        platform::startRecordingChanges();
        const ToolRun tool = runTl2arc(argsFor(staged.args, archivePath));
        run.changes = platform::stopRecordingChanges();
        EXPECT_EQ(tool.exitCode, 0) << tool.err;
        EXPECT_EQ(tool.err, "") << "no partial archive was there to tell of";
        run.after = readArchiveState(*system, archivePath).value_or(ArchiveState{});
        run.result = run.after;
        return run;
    }

    // Within the run the path holds what was there, byte for byte, or the new
    // archive; a partial archive may stay, as the next run tells (see below).
    // Once the run has returned, the new archive is there for good.
    std::optional<RecoveryFault> oldOrNew(const JournaledRun& run, std::size_t point) const {
        const std::optional<ArchiveState> state = readArchiveState(*system, archivePath);
        if (point == run.changes.size()) {
            if (state != run.after) return RecoveryFault{"change lost after the run returned", ""};
            if (platform::pathExists(partialPath.c_str())) {
                return RecoveryFault{"partial archive left after the run returned", ""};
            }
            return std::nullopt;
        }
        if (bytesAt(archivePath) == run.start.at(archivePath) || state == run.after) {
            return std::nullopt;
        }
        return RecoveryFault{"neither the old file nor the new archive",
                             state ? "opens with other entries" : "refused by a read open"};
    }

    ArchiveBuilder archive = ArchiveBuilder()
                                 .add("a", 1, 0, std::string(20000, 'a'))
                                 .addUnreferencedData("a gap of bytes that no record names")
                                 .add("b", 1, 0, std::string(60000, 'b'))
                                 .add("c", 2, 0x0407, "c");
    const Held<ArchiveSystem> system = newArchiveSystem();
    const std::string archivePath = path("edited.arc");
    const std::string journalPath = archivePath + journalSuffix;
    const std::string partialPath = archivePath + ".partial";
    const std::string archiveSource = path("source.arc");  // the archive a build replaces
};

TEST_F(ToolPowerLossTest, AnEditCutAnywhereRecoversTheOldOrTheEditedArchive) {
    for (const EditCase& edit : edits()) {
        SCOPED_TRACE(edit.name);
        const PowerLossSweep sweep =
            sweepPowerLosses(*system, recordedEdit(edit), statesPerPoint());
        expectNoFailure(edit.name, sweep);
    }
}

// Not set: it changes one sector, which a power loss keeps or loses whole,
// so a journal that a folder sync has not made sure of is never missed. Not
// compact: it is the library's recoverable compaction, whose syncs the
// library's power-loss tests leave out.
TEST_F(ToolPowerLossTest, LeavingOutAnySyncOfAnEditIsNoticed) {
    for (const EditCase& edit : edits()) {
        if (edit.args.front() == "set" || edit.args.front() == "compact") continue;
        SCOPED_TRACE(edit.name);
        const auto record = [&] { return recordedEdit(edit); };
        const PowerLossSweep complete = sweepPowerLosses(*system, record(), statesPerPoint(), true);
        ASSERT_TRUE(complete.failures.empty()) << describe(complete.failures.front());
        const std::vector<LeftOutSync> syncs = leaveOutEachSync(*system, record);
        expectEachCaught(edit.name, syncs);
    }
}

TEST_F(ToolPowerLossTest, ABuildCutAnywhereLeavesTheOldFileOrTheNewArchive) {
    for (const StagedCase& staged : stagedRuns()) {
        SCOPED_TRACE(staged.name);
        const PowerLossSweep sweep = sweepPowerLosses(
            recordedBuild(staged), statesPerPoint(), false,
            [&](const JournaledRun& run, std::size_t point) { return oldOrNew(run, point); });
        expectNoFailure(staged.name, sweep);
    }
}

// Among them the sync of the partial archive before its rename (else the
// rename can outrun its bytes) and the folder sync after it (else the old
// file can come back after the run said it was done).
TEST_F(ToolPowerLossTest, LeavingOutAnySyncOfABuildIsNoticed) {
    for (const StagedCase& staged : stagedRuns()) {
        SCOPED_TRACE(staged.name);
        const std::vector<LeftOutSync> syncs = leaveOutEachSync(
            [&] { return recordedBuild(staged); },
            [&](const JournaledRun& run, std::size_t point) { return oldOrNew(run, point); });
        expectEachCaught(staged.name, syncs);
    }
}

// A run killed just before its rename leaves its partial archive whole; the
// next run builds under another name, tells of the one there, and leaves it.
TEST_F(ToolPowerLossTest, APartialArchiveThatACutRunLeftIsToldAndKept) {
    for (const StagedCase& staged : stagedRuns()) {
        SCOPED_TRACE(staged.name);
        const JournaledRun run = recordedBuild(staged);
        const auto rename = std::find_if(run.changes.begin(), run.changes.end(), [](const auto& c) {
            return c.kind == platform::FileChange::Kind::rename;
        });
        ASSERT_NE(rename, run.changes.end());
        rebuildKilledAfter(run, static_cast<std::size_t>(rename - run.changes.begin()));
        const std::optional<Bytes> leftover = bytesAt(partialPath);
        ASSERT_TRUE(leftover);

        const ToolRun next = runTl2arc(argsFor(staged.args, archivePath));
        EXPECT_EQ(next.exitCode, 0) << next.err;
        EXPECT_NE(next.err.find("tl2arc: warning: " + partialPath + ": left by a run cut short"),
                  std::string::npos)
            << next.err;
        EXPECT_NE(next.err.find("may be deleted"), std::string::npos) << next.err;
        EXPECT_EQ(readArchiveState(*system, archivePath), run.after);
        EXPECT_EQ(bytesAt(partialPath), leftover);
        EXPECT_FALSE(platform::pathExists((partialPath + "2").c_str()));
    }
}

}  // namespace
}  // namespace tl2::test
