// diff: a patch archive that makes OLD hold NEW's entries when merged. Entries
// of OLD that NEW lacks cannot be removed by a merge; they are named on the
// error stream.
#include <fmt/format.h>
#include <fmt/ostream.h>

#include "commands.h"
#include "patch_archive.h"

namespace tl2arc {

void diffArchives(const std::string& oldArchive, const std::string& newArchive,
                  const std::string& patchPath, std::optional<std::uint32_t> revision,
                  const Console& console) {
    const Held<tl2::ArchiveSystem> system = makeArchiveSystem();
    const PatchArchiveSummary summary =
        writePatchArchive(*system, oldArchive, newArchive, patchPath, revision);
    for (const EntryInfo& entry : summary.removed) {
        fmt::print(console.err, "tl2arc: {}: {}\n", oldArchive,
                   removedEntryWarning(entry, newArchive));
    }
    fmt::print(console.report(), "{}: {} entries ({} added, {} changed)\n", patchPath,
               summary.entries(), summary.added, summary.changed);
}

}  // namespace tl2arc
