// check-control: reads a patch folder's patch.dat with the patcher's own
// parser and says where and why the patcher would refuse it; then checks
// that every source is there and that every patch archive can be merged, and
// shows what the patch will do and whether each file is what its checksum
// line records.
#include <fmt/format.h>
#include <fmt/ostream.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "checksum_line.h"
#include "commands.h"
#include "control_file.h"
#include "control_file_parser.h"
#include "counted.h"
#include "file_checksum.h"
#include "library.h"
#include "local_files.h"
#include "merge_refusal.h"
#include "name_text.h"
#include "patch_folder.h"
#include "path_case.h"
#include "problem_list.h"
#include "tool_error.h"

namespace tl2arc {
namespace {

namespace fs = std::filesystem;
using tl2::patcher::ControlFileFault;
using tl2::patcher::FileEntry;
using tl2::patcher::PatchControl;
using tl2::patcher::RegistryEntry;

// The control file as the patcher's loader takes it, or a ToolError with the
// line, the column and the reason of the first fault.
PatchControl readControl(const std::string& file) {
    const std::string text = readLocalFile(file);
    // Tested before parsing; a file of exactly the buffer's size is refused as well.
    if (text.size() >= tl2::patcher::controlFileBufferSize) {
        throw ToolError(file, fmt::format("is {} bytes; the patcher reads only files under {}",
                                          text.size(), tl2::patcher::controlFileBufferSize));
    }
    PatchControl control;
    ControlFileFault fault;
    if (!tl2::patcher::acceptControlFile(text, control, &fault)) {
        throw ToolError(fmt::format("{}:{}:{}", file, fault.line, fault.column), fault.reason);
    }
    return control;
}

// Entries that a merge refuses, each a problem; the entry count otherwise.
std::size_t checkPatchArchive(const std::string& source, ProblemList& problems) {
    const Held<tl2::ArchiveSystem> system = makeArchiveSystem();
    const Held<tl2::Archive> patch = openArchive(*system, source, OpenMode::read);
    std::size_t entries = 0;
    forEachEntry(*patch, source, [&](tl2::IndexIterator&, const EntryInfo& entry) {
        ++entries;
        for (const std::string& cause : mergeRefusals(entry.compression, entry.size)) {
            problems.add(source, fmt::format("entry {} {}", describeEntry(entry), cause));
        }
    });
    return entries;
}

// Returns the text for the entry's line in the plan and adds what would make the patch fail to
// problems. A missing source or an unreadable archive still gets a line, so the plan stays
// complete.
std::string describeFile(const FileEntry& entry, const fs::path& folder, ProblemList& problems) {
    const std::string source = localPath(folder, entry.source).string();
    if (!fs::exists(source)) {
        problems.add(source, "is missing (SOURCE: " + entry.source + ")");
        return "missing " + entry.source;
    }
    if (!entry.isPatch) {
        // A size that cannot be read is shown as 0 bytes and is not counted as a problem; for a
        // plain copy only a missing source is.
        std::error_code error;
        const auto size = fs::file_size(source, error);
        return fmt::format("copy   {} over {} ({} bytes)", entry.source, entry.destination,
                           error ? 0 : size);
    }
    // The error of one archive is caught here and becomes a problem, so that the entries after it
    // are still examined. Problems found before the throw stay in the list.
    try {
        const std::size_t entries = checkPatchArchive(source, problems);
        return fmt::format("merge  {} into {} ({})", entry.source, entry.destination,
                           counted(entries, "entry", "entries"));
    } catch (const ToolError& error) {
        problems.add(source, std::string("cannot be merged: ") + error.cause());
        return "merge  " + entry.source + " (unreadable)";
    }
}

// An entry without a name is shown as "(default)". A path entry named Dir with the value data
// reads "set    Dir = INSTALLATION\data".
std::string describeRegistry(const RegistryEntry& entry) {
    return fmt::format("set    {} = {}{}", entry.name.empty() ? "(default)" : entry.name,
                       entry.isPath ? "INSTALLATION\\" : "", entry.value);
}

void showPlan(const PatchControl& control, const fs::path& folder, const std::string& file,
              const Console& console, ProblemList& problems) {
    fmt::print(console.report(), "{}: version {}, language {}, title \"{}\"\n", file,
               control.patchVersion, control.patchLanguage, control.title);
    for (std::size_t index = 0; index < control.files.size(); ++index) {
        const FileEntry& entry = control.files[index];
        // The patcher passes over an entry that was counted but never filled.
        if (entry.source.empty()) continue;
        fmt::print(console.report(), "  FILE: {:<3} {}\n", index,
                   describeFile(entry, folder, problems));
    }
    for (std::size_t index = 0; index < control.registryEntries.size(); ++index) {
        const RegistryEntry& entry = control.registryEntries[index];
        if (entry.name.empty() && entry.value.empty()) continue;
        fmt::print(console.report(), "  REGISTRY: {:<3} {}\n", index, describeRegistry(entry));
    }
}

// Why the file is not what its line records, if it is not.
std::optional<std::string> checksumMismatch(const tl2::patcher::ChecksumLine& line,
                                            const fs::path& file) {
    if (!fs::exists(file)) return "is missing";
    const std::optional<tl2::patcher::FileChecksum> found =
        tl2::patcher::checksumOfFile(file.string().c_str());
    if (!found) return "cannot be read";
    if (found->size != line.expected.size) {
        return fmt::format("is {} bytes; patch.dat records {}", found->size, line.expected.size);
    }
    if (found->xxh3 != line.expected.xxh3) {
        return fmt::format("has the checksum {:016x}; patch.dat records {:016x}", found->xxh3,
                           line.expected.xxh3);
    }
    return std::nullopt;
}

// The checksum lines, as the patcher checks them before it changes anything.
void checkChecksums(const PatchControl& control, const fs::path& folder, const std::string& file,
                    const Console& console, ProblemList& problems) {
    if (control.checksumComments.empty()) {
        fmt::print(console.report(),
                   "  no checksum lines: the patcher cannot tell a damaged file\n");
    }
    for (const tl2::patcher::ChecksumComment& comment : control.checksumComments) {
        const auto line = tl2::patcher::parseChecksumLine(comment.text);
        if (!line) {
            problems.add(fmt::format("{}:{}", file, comment.line),
                         "a malformed checksum line; the patcher refuses the patch as damaged");
            continue;
        }
        const fs::path payload = localPath(folder, line->path);
        if (const auto mismatch = checksumMismatch(*line, payload)) {
            problems.add(payload.string(),
                         *mismatch + "; the patcher refuses the patch as damaged");
            fmt::print(console.report(), "  CHECKSUM: {} differs\n", line->path);
        } else {
            fmt::print(console.report(), "  CHECKSUM: {} matches ({})\n", line->path,
                       counted(line->expected.size, "byte", "bytes"));
        }
    }
}

// Two destinations that differ only by case are one file on the player's
// disk: the second copy or merge would land on the first.
void checkDestinations(const PatchControl& control, const std::string& file,
                       ProblemList& problems) {
    std::vector<std::string> destinations;
    for (const FileEntry& entry : control.files) {
        if (!entry.destination.empty()) destinations.push_back(entry.destination);
    }
    for (const auto& [first, second] : caseCollisions(destinations)) {
        problems.add(file, fmt::format("DEST: {} and DEST: {} differ only by case, one file on "
                                       "the player's disk",
                                       first, second));
    }
}

// The player starts the patch with the patcher in its folder.
void warnWithoutPatcher(const fs::path& folder, const Console& console) {
    if (fs::exists(folder / "patcher.exe")) return;
    fmt::print(console.err,
               "tl2arc: warning: {}: no patcher.exe in the folder; players start the patch with "
               "it (make-patch --patcher copies it in)\n",
               folder.empty() ? "." : folder.string());
}

}  // namespace

void checkControl(const std::string& target, const Console& console) {
    refuseStandardStream(target, "a patch folder or its patch.dat");
    if (!fs::exists(target)) throw ToolError(target, "no such patch folder or file");
    const bool isFolder = fs::is_directory(target);
    const fs::path folder = isFolder ? fs::path(target) : fs::path(target).parent_path();
    const std::string file = isFolder ? (folder / tl2::patcher::controlFileName).string() : target;
    const PatchControl control = readControl(file);
    ProblemList problems(console);
    showPlan(control, folder, file, console, problems);
    checkChecksums(control, folder, file, console, problems);
    checkDestinations(control, file, problems);
    warnWithoutPatcher(folder, console);
    if (problems.count() > 0) {
        throw ToolError(file, fmt::format("the patch would fail ({} problem{})", problems.count(),
                                          problems.count() == 1 ? "" : "s"));
    }
}

}  // namespace tl2arc
