// The files that create and add take as entries, and the entries they
// become: a FILE is named after its file name; a folder is taken
// recursively, as tar and zip take one, and each file in it is named after
// its path inside the folder, with '/' between the parts
// ("maps/forest.map"), the name that extract gives the file back. A folder
// that holds a manifest.json at its top, as extract leaves one, gives the
// files it lists the entries it records (names, types, languages,
// compression ids, timestamps); the manifest itself is no entry, and what it
// lists that is no longer in the folder is left out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "commands.h"
#include "manifest.h"

namespace tl2arc {

// The entries for the paths; key gives the type and language of the entries
// named after their files, and timestamp their time. Throws ToolError naming
// the input for a path that is missing or neither a file nor a folder, for
// "-" (standard input has no name to give the entry), for a name longer than
// an entry name and for a folder's manifest that is malformed. A file found
// inside a folder that is the archive itself is passed over, as tar passes
// it over. A folder that gives no entry is named in a warning on
// console.err.
std::vector<ManifestEntry> entriesForInputs(const std::vector<std::string>& paths,
                                            const std::string& archive, const EntryKey& key,
                                            std::uint64_t timestamp, const Console& console);

// The manifest at the top of folder: none when there is no manifest.json
// there or it is no manifest of this tool (JSON without "entries").
std::optional<Manifest> folderManifest(const std::string& folder);

}  // namespace tl2arc
