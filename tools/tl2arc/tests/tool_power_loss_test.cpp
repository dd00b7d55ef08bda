// The tool's edits and its compaction cut by a power loss under the strict
// crash model: after recovery the archive opens with exactly its entries
// before the edit or after it. Each sync of an edit left out in turn must make a power loss
// show.
#include <gtest/gtest.h>
#include <tl2/archive.h>
#include <tl2/crash_files.h>
#include <tl2/held.h>
#include <tl2/journal.h>
#include <tl2/platform/change_recording.h>

#include <fstream>
#include <iostream>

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

class ToolPowerLossTest : public ToolTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(system);
        std::ofstream(path("entry.bin"), std::ios::binary) << std::string(5000, 'e');
    }

    JournaledRun recordedEdit(const EditCase& edit) {
        JournaledRun run{archivePath, {{archivePath, archive.bytes()}, {journalPath, {}}}};
        rebuildFiles(run.start);
        run.before = {contentsOf(archive), archive.bytes().size()};
        std::vector<std::string> args = {edit.args.front(), archivePath};
        args.insert(args.end(), edit.args.begin() + 1, edit.args.end());
        platform::startRecordingChanges();
        const ToolRun tool = runTl2arc(args);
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

    ArchiveBuilder archive = ArchiveBuilder()
                                 .add("a", 1, 0, std::string(20000, 'a'))
                                 .addUnreferencedData("a gap of bytes that no record names")
                                 .add("b", 1, 0, std::string(60000, 'b'))
                                 .add("c", 2, 0x0407, "c");
    const Held<ArchiveSystem> system = newArchiveSystem();
    const std::string archivePath = path("edited.arc");
    const std::string journalPath = archivePath + journalSuffix;
};

TEST_F(ToolPowerLossTest, AnEditCutAnywhereRecoversTheOldOrTheEditedArchive) {
    for (const EditCase& edit : edits()) {
        SCOPED_TRACE(edit.name);
        const PowerLossSweep sweep =
            sweepPowerLosses(*system, recordedEdit(edit), statesPerPoint());
        std::cout << edit.name << ": " << sweep.points << " points of a power loss, "
                  << sweep.states << " states, " << sweep.failures.size() << " failed\n";
        for (std::size_t i = 0; i < sweep.failures.size() && i < 3; ++i) {
            ADD_FAILURE() << describe(sweep.failures[i]);
        }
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
        std::cout << describe(std::string("tl2arc ") + edit.name, syncs);
        EXPECT_FALSE(syncs.empty());
        for (const LeftOutSync& sync : syncs) {
            EXPECT_TRUE(sync.caught) << "sync " << sync.ordinal << " left out unnoticed";
        }
    }
}

}  // namespace
}  // namespace tl2::test
