// repair: finishes or undoes an interrupted merge, edit or compaction of an
// archive from its journal, and says which; without a journal it fails on a
// damaged archive, which it cannot mend.
#include <fmt/format.h>
#include <fmt/ostream.h>
#include <tl2/journal.h>
#include <tl2/platform/file.h>

#include "archive_image.h"
#include "commands.h"
#include "structure_check.h"
#include "tool_error.h"

namespace tl2arc {

namespace {

// With no journal there is nothing repair can do; it says whether the archive
// needs nothing or is damaged beyond what it can mend.
void reportWithoutJournal(const std::string& archive, const Console& console) {
    if (!tl2::platform::pathExists(archive.c_str())) throw ToolError(archive, "no such file");
    const StructureReport report = checkStructure(readArchiveImage(archive), 1);
    if (report.problemCount > 0) {
        const std::string& first = report.problems.front();
        throw ToolError(archive,
                        fmt::format("cannot repair it: no interrupted merge, edit or compaction "
                                    "to recover, and {} (\"tl2arc verify\" names every problem)",
                                    report.archive ? "not a sound archive: " + first : first));
    }
    fmt::print(console.report(),
               "{}: no interrupted merge, edit or compaction to recover; the archive is sound\n",
               archive);
}

}  // namespace

void repairArchive(const std::string& archive, const Console& console) {
    if (!tl2::hasJournal(archive.c_str())) {
        reportWithoutJournal(archive, console);
        return;
    }
    const tl2::JournalRecovery recovery = tl2::recoverJournal(archive.c_str());
    if (recovery == tl2::JournalRecovery::failed) {
        throw ToolError(archive, tl2::describeJournalRecovery(recovery));
    }
    fmt::print(console.report(), "{}: {}\n", archive, tl2::describeJournalRecovery(recovery));
}

}  // namespace tl2arc
