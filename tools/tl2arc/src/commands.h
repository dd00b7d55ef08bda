// The tool's subcommands. Each throws ToolError on failure and writes its
// results to the console's out; tool.cpp turns the command line into these
// options.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "console.h"

namespace tl2arc {

// An entry's key as given on the command line.
struct EntryKey {
    std::string name;  // bytes
    std::uint32_t type = 0;
    std::uint32_t language = 0;
};

struct ShowOptions {
    bool json = false;
    bool raw = false;  // read the file as it lies, without the library's open
};

void listEntries(const std::string& archive, const ShowOptions& options, const Console& console);
void showInfo(const std::string& archive, const ShowOptions& options, const Console& console);
// The entries whose names (as list shows them, or their bytes) match one of the patterns,
// every entry without patterns, into folder (the current one when empty)
// with its manifest.json, each file with its entry's time; a folder of "-"
// writes the one picked entry to standard output.
void extractEntries(const std::string& archive, const std::string& folder,
                    const std::vector<std::string>& patterns, const Console& console);
void createFromManifest(const std::string& archive, const std::string& manifest,
                        const Console& console);
// key.name is not used: each entry is named as input_files.h says.
void createFromFiles(const std::string& archive, const std::vector<std::string>& files,
                     const EntryKey& key, const Console& console);
// Each file, and each folder's files, as an entry named as create names it,
// or key.name for a single FILE; "-" reads standard input and needs a name.
// An entry with the same key is replaced. Creates the archive when there is
// no file at its path yet.
void addEntries(const std::string& archive, const std::vector<std::string>& files,
                const EntryKey& key, const Console& console);
void deleteEntry(const std::string& archive, const EntryKey& key, const Console& console);

struct HeaderChanges {
    std::optional<std::uint32_t> revision;
    std::optional<std::uint32_t> flags;
    std::optional<std::string> applicationID;  // bytes
    std::optional<std::uint32_t> baseRevision;
};
void setHeaderFields(const std::string& archive, const HeaderChanges& changes,
                     const Console& console);

// Refuses, with nothing changed, two paths of one file, a patch that is no
// archive, and unless allowOlder a patch older than the installed archive.
void mergePatch(const std::string& installed, const std::string& patch, bool allowOlder,
                const Console& console);
void compactArchive(const std::string& archive, const Console& console);
// Fails, naming the journal, while an interrupted merge is pending.
void verifyArchive(const std::string& archive, const Console& console);
void repairArchive(const std::string& archive, bool discardForeign, const Console& console);
// Reads a patch folder's patch.dat (target is the folder or the file) as the
// patcher does, checks the folder's sources and patch archives and shows what
// the patch will do.
void checkControl(const std::string& target, const Console& console);

// What make-patch is asked for: the two installation folders, the patch
// folder to write and the control file's values as given on the command line.
struct PatchRequest {
    std::string oldFolder, newFolder, outFolder;
    std::string version, language, title;
    std::vector<std::string> registry;       // NAME=VALUE
    std::vector<std::string> registryPaths;  // NAME=RELATIVE
    std::optional<std::string> patcher;      // patcher.exe to copy into the folder
};

// Writes a patch folder that turns the installation oldFolder into newFolder.
void makePatch(const PatchRequest& request, const Console& console);

// Without a patch path, prints the differences and returns exitDifferent
// when there are any (as diff does); with one, writes the patch archive.
int diffArchives(const std::string& oldArchive, const std::string& newArchive,
                 const std::string& patch, std::optional<std::uint32_t> revision,
                 const Console& console);

}  // namespace tl2arc
