// repair: finishes or undoes an interrupted merge, edit or compaction of an
// archive from its side file, and says which.
#include <fmt/format.h>
#include <fmt/ostream.h>
#include <tl2/merge_recovery.h>

#include "commands.h"
#include "tool_error.h"

namespace tl2arc {

void repairArchive(const std::string& archive, const Console& console) {
    const tl2::MergeRecovery recovery = tl2::recoverPendingMerge(archive.c_str());
    if (recovery == tl2::MergeRecovery::failed) {
        throw ToolError(archive, tl2::describeMergeRecovery(recovery));
    }
    fmt::print(console.out, "{}: {}\n", archive, tl2::describeMergeRecovery(recovery));
}

}  // namespace tl2arc
