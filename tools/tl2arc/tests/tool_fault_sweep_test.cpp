// tl2arc create, add, delete, set and compact, their commands called in-process
// with every call of every kind failing in turn, lasting and transient:
// success with the whole result, or a ToolError naming the file (or, where
// memory ran out, std::bad_alloc) and the archive as it was or as the command
// makes it (for the edits and the compaction, once a journal left behind
// is recovered).
#include <gtest/gtest.h>
#include <tl2/archive.h>
#include <tl2/fault_sweep.h>
#include <tl2/held.h>
#include <tl2/journal.h>
#include <tl2/platform/file.h>
#include <tl2/test_support.h>

#include <filesystem>
#include <functional>
#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "archive_api_fixture.h"
#include "archive_builder.h"
#include "archive_contents.h"
#include "commands.h"
#include "journal_left.h"
#include "tool_error.h"

namespace tl2::test {
namespace {

// A command of the tool, called as the tool calls it once its command line
// is parsed, with everything it is given made before the sweep's run, so
// that the run allocates nothing but what the command does. It ends as the
// tool would: exit code 0, or 1 with the message of the error it threw.
class PreparedRun {
public:
    using Command = std::function<void(const tl2arc::Console&)>;

    explicit PreparedRun(Command command) : command_(std::move(command)) {}

    void reset() {
        out_.str({});
        exitCode = -1;
        message.clear();
        foreignException = false;
    }

    void run() {
        const tl2arc::Console console{out_, out_, false, false};
        try {
            command_(console);
            exitCode = 0;
        } catch (const tl2arc::ToolError& error) {
            exitCode = 1;
            message = error.what();
        } catch (const std::bad_alloc&) {
            exitCode = 1;
        } catch (...) {
            exitCode = 1;
            foreignException = true;
        }
    }

    int exitCode = -1;
    std::string message;            // a ToolError's, naming the file
    bool foreignException = false;  // neither a ToolError nor std::bad_alloc

private:
    Command command_;
    std::ostringstream out_;
};

class ToolFaultSweep : public ::testing::Test {
protected:
    std::string path(const std::string& name) const { return directory.file(name); }

    std::optional<ArchiveContents> contents(const std::string& file) {
        return readArchiveContents(*system, file);
    }

    // A failure is a ToolError that names its file, or, where memory ran
    // out, std::bad_alloc.
    static void expectReportedFailure(const PreparedRun& tool, const FaultRun& fault) {
        EXPECT_FALSE(tool.foreignException);
        if (fault.kind != FaultKind::allocation) {
            EXPECT_NE(tool.message, "") << "no ToolError";
        }
    }

    void sweep(const std::string& name, PreparedRun& tool, const std::function<void()>& prepare,
               const std::function<void(const FaultRun&)>& check) {
        sweepFaults({name,
                     [&] {
                         prepare();
                         tool.reset();
                     },
                     [&] { tool.run(); },
                     [&](const FaultRun& fault) {
                         EXPECT_TRUE(tool.exitCode == 0 || fault.reached) << tool.message;
                         if (tool.exitCode != 0) expectReportedFailure(tool, fault);
                         check(fault);
                     }},
                    {{everyFaultKind()}});
    }

    // The archive as original, with no journal.
    static void restore(const std::string& archive, const Bytes& original) {
        std::filesystem::remove(archive + journalSuffix);
        writeFileBytes(archive, original);
    }

    // Recovers the journal that a run of tool left behind: nothingPending
    // when there is none. A finished run leaves one only where its removal
    // failed after the commit, and recovery then finds the edit committed.
    static JournalRecovery recoverLeftJournal(const std::string& archive, const PreparedRun& tool) {
        if (!std::filesystem::exists(archive + journalSuffix)) {
            return JournalRecovery::nothingPending;
        }
        const JournalRecovery recovery = recoverJournal(archive.c_str());
        if (tool.exitCode == 0) {
            EXPECT_EQ(recovery, JournalRecovery::committed) << "a finished run left its journal";
        }
        return recovery;
    }

    TempDir directory;
    Held<ArchiveSystem> system = newArchiveSystem();
    DebugLineCapture quiet;  // the library's fault lines
};

// The old archive at the path survives every failure byte for byte: the new
// one is built beside it and only a complete one takes its place.
TEST_F(ToolFaultSweep, CreateReplacesTheOldArchiveWithTheWholeNewOneOrLeavesIt) {
    const std::string archive = path("new.arc");
    const Bytes original = ArchiveBuilder().add("old", 1, 0, "the old archive").bytes();
    const std::string small(100, 's');
    const std::string large(70000, 'L');
    ArchiveContents expected;
    expected.entries[{"small.bin", 1, 0}] = small;
    expected.entries[{"large.bin", 1, 0}] = large;
    writeFileBytes(path("small.bin"), Bytes(small.begin(), small.end()));
    writeFileBytes(path("large.bin"), Bytes(large.begin(), large.end()));
    const std::vector<std::string> files = {path("small.bin"), path("large.bin")};
    PreparedRun tool([&](const tl2arc::Console& console) {
        tl2arc::createFromFiles(archive, files, {"", 1, 0}, console);
    });
    sweep(
        "tl2arc create", tool,
        [&] {
            std::filesystem::remove(archive + ".partial");
            writeFileBytes(archive, original);
        },
        [&](const FaultRun&) {
            if (tool.exitCode != 0 && readFileBytes(archive) == original) return;
            const auto made = contents(archive);
            ASSERT_TRUE(made) << "neither the old archive nor a whole new one";
            EXPECT_TRUE(made->entries == expected.entries) << testing::PrintToString(*made);
        });
}

// add, delete and set undo a failed edit: afterwards the archive holds
// exactly what it held or what the command makes, once the journal a
// failure may leave (where even the undo failed) is recovered; never an
// archive that opens without entries because its index did not follow a
// commit.
TEST_F(ToolFaultSweep, AddDeleteAndSetLeaveTheOldOrTheNewArchive) {
    const std::string archive = path("a.arc");
    const ArchiveBuilder builder =
        ArchiveBuilder().add("keep", 1, 0, "original").add("gone", 2, 0x0407, "to be deleted");
    const Bytes original = builder.bytes();
    const ArchiveContents before = contentsOf(builder);
    const std::string added(70000, 'A');  // more than one 64 KiB block
    writeFileBytes(path("added.bin"), Bytes(added.begin(), added.end()));

    struct Command {
        const char* name;
        PreparedRun::Command run;
        std::function<void(ArchiveContents&)> change;
    };
    const std::string addedFile = path("added.bin");
    const Command commands[] = {
        {"tl2arc add",
         [&](const tl2arc::Console& console) {
             tl2arc::addEntries(archive, {addedFile}, {"keep", 1, 0}, console);
         },
         [&](ArchiveContents& after) {
             after.entries[{"keep", 1, 0}] = added;
         }},
        {"tl2arc delete",
         [&](const tl2arc::Console& console) {
             tl2arc::deleteEntry(archive, {"gone", 2, 0x0407}, console);
         },
         [](ArchiveContents& after) {
             after.entries.erase({"gone", 2, 0x0407});
         }},
        {"tl2arc set",
         [&](const tl2arc::Console& console) {
             tl2arc::setHeaderFields(archive, {9, std::nullopt, std::nullopt, std::nullopt},
                                     console);
         },
         [](ArchiveContents& after) { after.revision = 9; }},
    };
    for (const Command& command : commands) {
        ArchiveContents after = before;
        command.change(after);
        PreparedRun tool(command.run);
        sweep(
            command.name, tool, [&] { restore(archive, original); },
            [&](const FaultRun&) {
                const JournalRecovery recovery = recoverLeftJournal(archive, tool);
                EXPECT_TRUE(recovery == JournalRecovery::nothingPending ||
                            recovery == JournalRecovery::discarded ||
                            recovery == JournalRecovery::rolledBack ||
                            recovery == JournalRecovery::committed);
                const auto found = contents(archive);
                ASSERT_TRUE(found)
                    << "refused after a " << (tool.exitCode == 0 ? "" : "failed ") << "run";
                if (tool.exitCode == 0) {
                    EXPECT_TRUE(*found == after) << testing::PrintToString(*found);
                } else {
                    EXPECT_TRUE(*found == before || *found == after)
                        << testing::PrintToString(*found);
                }
            });
    }
}

TEST_F(ToolFaultSweep, CompactKeepsEveryEntryAndPacksWhenItSucceeds) {
    const std::string archive = path("gaps.arc");
    // Each entry moves by more than its size, so no move overlaps itself.
    const ArchiveBuilder builder = ArchiveBuilder()
                                       .add("first", 1, 0, std::string(100, '1'))
                                       .addUnreferencedData(std::string(5000, 'x'))
                                       .add("second", 1, 0, std::string(3000, '2'))
                                       .addUnreferencedData(std::string(300, 'y'))
                                       .add("third", 2, 0, std::string(10, '3'));
    const Bytes original = builder.bytes();
    const ArchiveContents before = contentsOf(builder);
    const std::uint64_t packedSize = 64 + 100 + 3000 + 10 + 3 * 64;
    PreparedRun tool(
        [&](const tl2arc::Console& console) { tl2arc::compactArchive(archive, console); });
    sweep(
        "tl2arc compact", tool, [&] { restore(archive, original); },
        [&](const FaultRun& fault) {
            // A compaction that is final and on the disk succeeds even where
            // its journal cannot go.
            expectJournalLeftOnlyForRecovery(archive, tool.exitCode == 0, fault);
            if (tool.exitCode == 0) {
                EXPECT_EQ(std::filesystem::file_size(archive), packedSize);
            }
            const auto found = contents(archive);
            ASSERT_TRUE(found) << "refused after a " << (tool.exitCode == 0 ? "" : "failed ")
                               << "run";
            EXPECT_TRUE(*found == before) << testing::PrintToString(*found);
        });
}

}  // namespace
}  // namespace tl2::test
