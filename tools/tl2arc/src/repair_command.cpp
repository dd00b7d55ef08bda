// repair: finishes or undoes an interrupted merge, edit or compaction of an
// archive from its journal, and says which; without a journal it fails on a
// damaged archive, which it cannot mend. When asked, it removes a journal
// that belongs to another file instead, never one beside a marked archive.
#include <fmt/format.h>
#include <fmt/ostream.h>
#include <tl2/journal.h>
#include <tl2/platform/file.h>
#include <tl2/raw_access.h>

#include <optional>
#include <string>

#include "archive_image.h"
#include "commands.h"
#include "counted.h"
#include "library.h"
#include "structure_check.h"
#include "tool_error.h"

namespace tl2arc {
namespace {

std::string journalOf(const std::string& archive) {
    return archive + tl2::journalSuffix;
}

// A change under way whose journal is gone can be neither finished nor
// undone: the way on lies outside the tool, and the message says where.
[[noreturn]] void refuseMarkedWithoutJournal(const std::string& archive) {
    throw ToolError(archive,
                    fmt::format("cannot repair it: it is in the middle of a merge, edit or "
                                "compaction (its header carries the journal's mark), and its "
                                "journal {}, which alone could finish or undo the change, is "
                                "gone; put the journal back if it was moved, or else restore "
                                "the archive from a backup or reinstall it",
                                journalOf(archive)));
}

// With no journal there is nothing repair can do; it says whether the archive
// needs nothing or is damaged beyond what it can mend.
void reportWithoutJournal(const std::string& archive, const Console& console) {
    if (!tl2::platform::pathExists(archive.c_str())) throw ToolError(archive, "no such file");
    const ArchiveImage image = readArchiveImage(archive);
    if (image.headerBytes && tl2::hasJournalMark(*image.headerBytes)) {
        refuseMarkedWithoutJournal(archive);
    }
    const StructureReport report = checkStructure(image, 1);
    if (report.problemCount > 0) {
        const std::string& first = report.problems.front();
        throw ToolError(archive,
                        fmt::format("cannot repair it: no interrupted merge, edit or compaction "
                                    "to recover, and {} (\"tl2arc verify\" names every problem)",
                                    report.archive ? "not a sound archive: " + first : first));
    }
    // A file cut inside its last record opens, but it is not sound: say so as
    // verify does, without failing, since there is nothing to recover.
    const std::optional<std::string> remainder = describeIndexRemainder(image);
    if (remainder) {
        fmt::print(console.out, "{}: warning: {}\n", archive, *remainder);
        fmt::print(console.report(),
                   "{}: no interrupted merge, edit or compaction to recover; {} sound, but the "
                   "index ends in a part of another\n",
                   archive, counted(image.records.size(), "whole record", "whole records"));
        return;
    }
    fmt::print(console.report(),
               "{}: no interrupted merge, edit or compaction to recover; the archive is sound\n",
               archive);
}

// The mark says that a change is under way: whatever file the journal names,
// removing it leaves the archive refused for good, and a journal that looks
// foreign here (written under another system) may still apply where it was
// written.
void refuseDiscardBesideMark(const std::string& archive) {
    if (!tl2::platform::pathExists(archive.c_str())) return;
    const ArchiveImage image = readArchiveImage(archive);
    if (!image.headerBytes || !tl2::hasJournalMark(*image.headerBytes)) return;
    throw ToolError(archive,
                    fmt::format("the journal {} stays: the archive is in the middle of a merge, "
                                "edit or compaction (its header carries the journal's mark), and "
                                "without its journal no one could finish or undo the change; "
                                "recover it where the change was made, or reinstall the archive",
                                journalOf(archive)));
}

void discardForeignJournal(const std::string& archive, const Console& console) {
    refuseDiscardBesideMark(archive);
    const tl2::JournalRefusal refusal = tl2::discardForeignJournal(archive.c_str());
    if (refusal != tl2::JournalRefusal::none) {
        throw ToolError(archive, fmt::format("the journal {} stays: {}", journalOf(archive),
                                             tl2::describeJournalRefusal(refusal)));
    }
    fmt::print(console.report(), "{}: the journal {}, written for another file, was removed\n",
               archive, journalOf(archive));
}

}  // namespace

void repairArchive(const std::string& archive, bool discardForeign, const Console& console) {
    refuseStandardStream(archive);
    if (!tl2::hasJournal(archive.c_str())) {
        reportWithoutJournal(archive, console);
        return;
    }
    if (discardForeign) {
        discardForeignJournal(archive, console);
        return;
    }
    tl2::JournalRefusal refusal = tl2::JournalRefusal::none;
    const tl2::JournalRecovery recovery = tl2::recoverJournal(archive.c_str(), &refusal);
    if (recovery == tl2::JournalRecovery::failed) {
        throw ToolError(archive,
                        fmt::format("{} ({}): {}", tl2::describeJournalRecovery(recovery),
                                    journalOf(archive), tl2::describeJournalRefusal(refusal)));
    }
    fmt::print(console.report(), "{}: {}\n", archive, tl2::describeJournalRecovery(recovery));
}

}  // namespace tl2arc
