// A patch archive: the entries of NEW that OLD lacks or holds with other
// bytes, with NEW's timestamps, so that merging it into OLD makes OLD hold
// NEW's entries. diff writes one; make-patch writes one per changed archive.
#pragma once

#include <tl2/archive.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "library.h"

namespace tl2arc {

// An entry of NEW that OLD holds with other bytes, and its size in OLD.
struct ChangedEntry {
    EntryInfo entry;
    std::uint32_t oldSize = 0;
};

struct PatchArchiveSummary {
    std::vector<EntryInfo> added;  // NEW's entries that OLD lacks
    std::vector<ChangedEntry> changed;
    std::size_t equal = 0;
    std::uint32_t revision = 0;  // the patch archive's
    std::uint32_t oldRevision = 0;
    // Entries of OLD that NEW lacks; a merge cannot remove them.
    std::vector<EntryInfo> removed;

    std::size_t entries() const { return added.size() + changed.size(); }
};

// What a patch archive from OLD to NEW would hold, without writing one.
PatchArchiveSummary compareArchives(tl2::ArchiveSystem& system, const std::string& oldArchive,
                                    const std::string& newArchive);

// Writes the patch archive to patchPath with the given revision, NEW's when
// none is given. Throws ToolError (and leaves no file at patchPath) when an
// archive cannot be read, an entry of NEW names a compression handler, which
// a merge cannot copy, or the patch cannot be written.
PatchArchiveSummary writePatchArchive(tl2::ArchiveSystem& system, const std::string& oldArchive,
                                      const std::string& newArchive, const std::string& patchPath,
                                      std::optional<std::uint32_t> revision);

// The warning line's cause for an entry that a merge cannot remove.
std::string removedEntryWarning(const EntryInfo& entry, const std::string& newArchive);

}  // namespace tl2arc
