// add: files, folders' files or standard input as entries of an archive,
// named as create names them unless a name is given, under one journal
// (undoable_edit.h); a missing archive is made, as tar -r and zip make one.
#include <tl2/platform/file.h>
#include <tl2/platform/system.h>

#include <algorithm>
#include <iterator>
#include <optional>

#include "commands.h"
#include "input_files.h"
#include "library.h"
#include "local_files.h"
#include "manifest.h"
#include "staged_archive.h"
#include "tool_error.h"
#include "undoable_edit.h"

namespace tl2arc {
namespace {

void addOne(tl2::ArchiveSystem& system, tl2::Archive& target, const std::string& archive,
            const ManifestEntry& entry, const std::string& bytes) {
    if (bytes.size() > tl2::maxEntrySize) {
        throw ToolError(entry.file, "larger than an entry can be (1 GiB)");
    }
    allowStoredBytes(system, entry.compression);
    tl2::NewEntry created = startEntry(
        target, {entry.name, entry.type, entry.language, 0, 0, entry.compression}, archive);
    writeEntry(created.writer(), bytes.data(), static_cast<std::uint32_t>(bytes.size()), archive);
    commitEntry(created, entry.timestamp, archive);
}

std::string readStandardInput(const Console& console) {
    if (console.in == nullptr) throw ToolError("-", "there is no standard input to read");
    std::string bytes((std::istreambuf_iterator<char>(*console.in)),
                      std::istreambuf_iterator<char>());
    if (console.in->bad()) throw ToolError("-", "cannot read standard input");
    return bytes;
}

// The given name for one FILE (or "-"); without one, the names create gives.
std::vector<ManifestEntry> namedInputs(const std::string& archive,
                                       const std::vector<std::string>& files, const EntryKey& key,
                                       std::uint64_t now, const Console& console) {
    const bool standardInput = std::find(files.begin(), files.end(), "-") != files.end();
    if (key.name.empty() && standardInput) {
        throw UsageError("standard input (-) has no file name; give its entry's --name");
    }
    if (key.name.empty()) return entriesForInputs(files, archive, key, now, console);
    if (files.size() != 1) {
        throw UsageError("--name names one entry; give one FILE with it, or no --name");
    }
    if (!standardInput && !tl2::platform::pathExists(files[0].c_str())) {
        throw ToolError(files[0], "no such file");
    }
    return {{key.name, key.type, key.language, 0, now, files[0]}};
}

Manifest entriesToAdd(const std::string& archive, const std::vector<std::string>& files,
                      const EntryKey& key, const Console& console) {
    Manifest added;
    added.entries =
        namedInputs(archive, files, key, tl2::platform::systemTimeAsFileTime(), console);
    for (const ManifestEntry& entry : added.entries) {
        if (tl2::platform::sameFile(entry.file.c_str(), archive.c_str())) {
            throw ToolError(entry.file, "is the archive itself; it cannot hold itself");
        }
    }
    refuseRepeatedKeys(added);
    return added;
}

}  // namespace

void addEntries(const std::string& archive, const std::vector<std::string>& files,
                const EntryKey& key, const Console& console) {
    refuseStandardStream(archive);
    const Manifest added = entriesToAdd(archive, files, key, console);
    // Standard input can be read only once, and it is read before anything
    // changes, as a file is read before its entry starts.
    const std::optional<std::string> standardInput = files == std::vector<std::string>{"-"}
                                                         ? std::optional(readStandardInput(console))
                                                         : std::nullopt;
    const Held<tl2::ArchiveSystem> system = makeArchiveSystem();
    const auto add = [&](tl2::Archive& target) {
        for (const ManifestEntry& entry : added.entries) {
            addOne(*system, target, archive, entry,
                   standardInput ? *standardInput : readLocalFile(entry.file));
        }
    };
    if (tl2::platform::pathExists(archive.c_str())) {
        editUndoably(*system, archive, add);
        return;
    }
    // A new archive has nothing to undo; it appears only once complete.
    StagedArchive staged(*system, archive, console);
    add(staged.archive());
    staged.install();
}

}  // namespace tl2arc
