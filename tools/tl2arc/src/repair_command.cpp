// repair: finishes or undoes an interrupted merge, edit or compaction of an
// archive from its journal, and says which.
#include <fmt/format.h>
#include <fmt/ostream.h>
#include <tl2/journal.h>

#include "commands.h"
#include "tool_error.h"

namespace tl2arc {

void repairArchive(const std::string& archive, const Console& console) {
    const tl2::JournalRecovery recovery = tl2::recoverJournal(archive.c_str());
    if (recovery == tl2::JournalRecovery::failed) {
        throw ToolError(archive, tl2::describeJournalRecovery(recovery));
    }
    fmt::print(console.report(), "{}: {}\n", archive, tl2::describeJournalRecovery(recovery));
}

}  // namespace tl2arc
