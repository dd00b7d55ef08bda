// diff: the differences between two archives, or with an output the patch
// archive that makes OLD hold NEW's entries when merged. Entries of OLD that
// NEW lacks cannot be removed by a merge; a patch's output names them as
// warnings.
#include <fmt/format.h>
#include <fmt/ostream.h>

#include "commands.h"
#include "counted.h"
#include "library.h"
#include "patch_archive.h"
#include "tool.h"

namespace tl2arc {
namespace {

// An unchanged revision is written once, so 4 and 4 give "revision 4", while 4 and 6 give
// "revision 4 -> 6". The comparison and the patch message both end with this text.
std::string revisionChange(const PatchArchiveSummary& summary) {
    if (summary.oldRevision == summary.revision) {
        return fmt::format("revision {}", summary.revision);
    }
    return fmt::format("revision {} -> {}", summary.oldRevision, summary.revision);
}

// The entry lines come out grouped by kind, added before changed before removed, and not merged
// into one sorted list. The closing line is printed even when no entry differs, so equal archives
// still give one line with their count of equal entries.
void printDifferences(const PatchArchiveSummary& summary, const std::string& oldArchive,
                      const std::string& newArchive, const Console& console) {
    // One letter per entry, as git diff --name-status marks files.
    for (const EntryInfo& entry : summary.added) {
        fmt::print(console.report(), "A  {}, {}\n", describeEntry(entry),
                   counted(entry.size, "byte", "bytes"));
    }
    for (const ChangedEntry& changed : summary.changed) {
        // Here describeEntry gets the entry that also carries the new size; the size in the old
        // archive is held beside it in oldSize.
        fmt::print(console.report(), "M  {}, {} -> {} bytes\n", describeEntry(changed.entry),
                   changed.oldSize, changed.entry.size);
    }
    for (const EntryInfo& entry : summary.removed) {
        fmt::print(console.report(), "D  {}, {}\n", describeEntry(entry),
                   counted(entry.size, "byte", "bytes"));
    }
    fmt::print(console.report(), "{} -> {}: {} added, {} changed, {} removed, {} equal; {}\n",
               oldArchive, newArchive, summary.added.size(), summary.changed.size(),
               summary.removed.size(), summary.equal, revisionChange(summary));
}

}  // namespace

int diffArchives(const std::string& oldArchive, const std::string& newArchive,
                 const std::string& patchPath, std::optional<std::uint32_t> revision,
                 const Console& console) {
    const Held<tl2::ArchiveSystem> system = makeArchiveSystem();
    // An empty patch path selects the plain comparison, and revision is then not used.
    if (patchPath.empty()) {
        const PatchArchiveSummary summary = compareArchives(*system, oldArchive, newArchive);
        printDifferences(summary, oldArchive, newArchive, console);
        // Removed entries are tested apart from entries(), and the revisions count too: archives
        // with the same entries at revisions 3 and 4 still return exitDifferent. A script can thus
        // tell the outcome from the exit code without reading the text.
        const bool equal = summary.entries() == 0 && summary.removed.empty() &&
                           summary.oldRevision == summary.revision;
        return equal ? exitSuccess : exitDifferent;
    }
    const PatchArchiveSummary summary =
        writePatchArchive(*system, oldArchive, newArchive, patchPath, revision);
    // The patch is already written at this point, so entries it cannot remove are told on the
    // error stream and the result stays exitSuccess. Differences give exitDifferent only in the
    // comparison above.
    for (const EntryInfo& entry : summary.removed) {
        fmt::print(console.err, "tl2arc: warning: {}: {}\n", oldArchive,
                   removedEntryWarning(entry, newArchive));
    }
    fmt::print(console.report(), "{}: {} ({} added, {} changed), {}\n", patchPath,
               counted(summary.entries(), "entry", "entries"), summary.added.size(),
               summary.changed.size(), revisionChange(summary));
    return exitSuccess;
}

}  // namespace tl2arc
