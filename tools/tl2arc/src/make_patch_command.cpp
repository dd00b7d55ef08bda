// make-patch: a patch folder that turns the installation OLD into NEW. Every
// file of NEW that OLD lacks or holds with other bytes is brought: an archive
// that both hold as a patch archive merged into the installed one, any other
// file as a copy. Names that the control file cannot carry are refused
// before anything is written; what a patch cannot remove (files, archive
// entries) is named as a warning.
#include <fmt/format.h>
#include <fmt/ostream.h>
#include <tl2/patch_revision.h>
#include <tl2/platform/file.h>
#include <tl2/raw_access.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "commands.h"
#include "control_file.h"
#include "control_file_writer.h"
#include "counted.h"
#include "file_checksum.h"
#include "language_text.h"
#include "library.h"
#include "local_files.h"
#include "patch_archive.h"
#include "patch_folder.h"
#include "path_case.h"
#include "problem_list.h"
#include "relative_path.h"
#include "tool_error.h"

namespace tl2arc {
namespace {

namespace fs = std::filesystem;

// Payloads go below this folder of the patch folder, apart from patch.dat
// and patcher.exe.
const fs::path payloadFolder = "files";

// Passes value through unchanged when controlTokenFault accepts it, so callers can check a field
// while they initialise it. The option's name goes into the message to tell the user which
// argument to correct.
std::string checkedToken(const std::string& value, std::size_t limit, const char* option) {
    if (const auto fault = controlTokenFault(value, limit)) {
        throw UsageError(fmt::format("{}: \"{}\" {}", option, value, *fault));
    }
    return value;
}

// One line of printable ASCII: the patcher shows the title in the system's
// code page, and a line end would end it.
std::string checkedTitle(const std::string& title) {
    if (title.size() > tl2::patcher::maxTitleLength) {
        throw UsageError(fmt::format("--title: at most {} bytes", tl2::patcher::maxTitleLength));
    }
    for (const char c : title) {
        // Where char is signed, bytes from 0x80 up are negative and fail the first test; where it
        // is unsigned, they fail the second. Tabs and line ends fail the first.
        if (c < 0x20 || c > 0x7E) throw UsageError("--title: printable ASCII only");
    }
    return title;
}

// Splits NAME=VALUE and checks both halves as control file tokens. With isPath the value must also
// pass the path check, and isPath is kept in the setting.
RegistrySetting registrySetting(const std::string& assignment, bool isPath) {
    const char* option = isPath ? "--registry-path" : "--registry";
    // The first '=' splits, so A=B=C gives the name A and the value B=C. A name therefore cannot
    // hold '=', while a value can.
    const std::size_t equals = assignment.find('=');
    if (equals == std::string::npos) {
        throw UsageError(fmt::format("{}: NAME=VALUE expected: {}", option, assignment));
    }
    RegistrySetting setting{
        checkedToken(assignment.substr(0, equals), tl2::patcher::maxPathLength, option),
        checkedToken(assignment.substr(equals + 1), tl2::patcher::maxPathLength, option), isPath};
    if (isPath) {
        // Slashes become backslashes before the path check, so dir/sub is checked and stored as
        // dir\sub.
        std::replace(setting.value.begin(), setting.value.end(), '/', '\\');
        const tl2::patcher::PathFault fault = tl2::patcher::findPathFault(setting.value);
        if (fault != tl2::patcher::PathFault::none) {
            throw UsageError(fmt::format("{}: {} {}", option, setting.value,
                                         tl2::patcher::describePathFault(fault, setting.value)));
        }
    }
    return setting;
}

// The control file's three-letter code: as given, or that of a LANGID or tag
// the tool knows.
std::string languageToken(const std::string& given) {
    const LanguageReading reading = readLanguage(given);
    if (reading.language) {
        const auto code = languageCode(*reading.language);
        if (!code) {
            throw UsageError(
                fmt::format("--language: {} has no three-letter code tl2arc knows; "
                            "give the code the game's registry holds",
                            languageText(*reading.language)));
        }
        return *code;
    }
    // A code the table lacks is the game's own affair; a number is not one.
    if (given.find_first_not_of("0123456789") == std::string::npos || given.rfind("0x", 0) == 0) {
        throw UsageError("--language: " + reading.fault);
    }
    return checkedToken(given, tl2::patcher::maxLanguageLength, "--language");
}

ControlHeader controlHeaderFrom(const PatchRequest& request) {
    ControlHeader header{languageToken(request.language),
                         checkedToken(request.version, tl2::patcher::maxVersionLength, "--version"),
                         checkedTitle(request.title),
                         {}};
    for (const std::string& assignment : request.registry) {
        header.registry.push_back(registrySetting(assignment, false));
    }
    for (const std::string& assignment : request.registryPaths) {
        header.registry.push_back(registrySetting(assignment, true));
    }
    return header;
}

void printPatchSummary(const std::string& out, const std::vector<ControlEntry>& entries,
                       const Console& console) {
    std::size_t archives = 0;
    std::size_t archiveEntries = 0;
    std::uint64_t plainBytes = 0;
    for (const ControlEntry& entry : entries) {
        archives += entry.isPatch ? 1 : 0;
        archiveEntries += entry.archiveEntries;
        plainBytes += entry.isPatch ? 0 : entry.bytes;
    }
    fmt::print(console.report(), "{}: {} in patch.dat: {} with {}, {} of {}\n", out,
               counted(entries.size(), "file", "files"),
               counted(archives, "patch archive", "patch archives"),
               counted(archiveEntries, "entry", "entries"),
               counted(entries.size() - archives, "plain file", "plain files"),
               counted(plainBytes, "byte", "bytes"));
    for (const ControlEntry& entry : entries) fmt::print(console.report(), "  {}\n", entry.comment);
}

struct PlannedFile {
    fs::path relative;  // inside NEW
    bool inOld = false;
    bool archive = false;  // an archive in both: merged as a patch archive
    // OLD's path where it differs from NEW's by case alone: the patcher's copy
    // replaces the file under NEW's name.
    std::optional<fs::path> renamedFrom;
};

// Lists regular files at any depth, as paths relative to root, so that the same path can be looked
// up in OLD, NEW and the patch folder. Folders themselves are not listed.
std::vector<fs::path> filesUnder(const fs::path& root) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (entry.is_regular_file()) files.push_back(entry.path().lexically_relative(root));
    }
    // Directory iteration has no specified order; sorting makes problems, control file entries and
    // warnings come out in the same order on each run.
    std::sort(files.begin(), files.end());
    return files;
}

// Decides by content, not by extension. A file shorter than the header leaves gcount below the
// header size and counts as no archive, so the magic is tested only on a completely read header.
bool isArchiveFile(const fs::path& file) {
    tl2::HeaderBytes header{};
    std::ifstream in(file, std::ios::binary);
    in.read(reinterpret_cast<char*>(header.data()), header.size());
    return in.gcount() == static_cast<std::streamsize>(header.size()) &&
           tl2::hasArchiveMagic(header);
}

bool sameContents(const fs::path& a, const fs::path& b) {
    // Unequal sizes settle the question without reading either file. Equal sizes still need the
    // byte comparison below, since an edit can keep the length.
    if (fs::file_size(a) != fs::file_size(b)) return false;
    std::ifstream inA(a, std::ios::binary);
    std::ifstream inB(b, std::ios::binary);
    return std::equal(std::istreambuf_iterator<char>(inA), std::istreambuf_iterator<char>(),
                      std::istreambuf_iterator<char>(inB), std::istreambuf_iterator<char>());
}

// Why a file of NEW cannot be named in the control file, if it cannot.
std::optional<std::string> unnameable(const fs::path& relative) {
    // The parts are searched before any conversion by controlPath, because afterwards a backslash
    // inside a name could not be told from a separator.
    for (const fs::path& part : relative) {
        if (part.string().find('\\') != std::string::npos) {
            return "holds a \"\\\", which the control file reads as a separator";
        }
    }
    // Source and destination are checked separately: the source has the payload folder in front
    // and so is the longer of the two. A destination that just fits the length limit can still
    // fail through its source.
    const std::string source = controlPath(payloadFolder / relative);
    if (const auto fault = controlTokenFault(source, tl2::patcher::maxPathLength)) {
        return fault;
    }
    // The destination is the path the patcher writes inside the installation, so it must satisfy
    // the patcher's own path rules as well.
    const tl2::patcher::PathFault fault = tl2::patcher::findPathFault(controlPath(relative));
    if (fault == tl2::patcher::PathFault::none) return std::nullopt;
    return tl2::patcher::describePathFault(fault, controlPath(relative));
}

// Opens the archive for reading just long enough to fetch its revision; the Held handle goes out
// of scope on return and on the throw alike.
std::uint32_t revisionOf(tl2::ArchiveSystem& system, const std::string& path) {
    const Held<tl2::Archive> archive = openArchive(system, path, OpenMode::read);
    std::uint32_t revision = 0;
    if (!archive->getRevision(&revision)) throw ToolError(path, "cannot read the header");
    return revision;
}

// The patcher refuses a patch archive older than the installed one.
void checkRevisions(tl2::ArchiveSystem& system, const PatchRequest& request,
                    const fs::path& relative, ProblemList& problems) {
    const std::string newPath = (fs::path(request.newFolder) / relative).string();
    const std::string oldPath = (fs::path(request.oldFolder) / relative).string();
    const std::uint32_t oldRevision = revisionOf(system, oldPath);
    const std::uint32_t newRevision = revisionOf(system, newPath);
    if (!tl2::patchRevisionFits(newRevision, oldRevision)) {
        problems.add(newPath, fmt::format("revision {} is below the revision {} of {}; the "
                                          "patcher refuses a patch archive older than the "
                                          "installed one",
                                          newRevision, oldRevision, oldPath));
    }
}

// OLD's files by their case-folded control path.
std::map<std::string, fs::path> filesByFoldedPath(const fs::path& folder) {
    std::map<std::string, fs::path> files;
    for (const fs::path& relative : filesUnder(folder)) {
        files.emplace(foldedCase(controlPath(relative)), relative);
    }
    return files;
}

// Two files of NEW whose paths differ only by case would be one file on the
// player's disk, and which one it held would be chance.
void refuseCaseCollisions(const std::vector<fs::path>& files, const fs::path& newFolder,
                          ProblemList& problems) {
    std::vector<std::string> paths;
    for (const fs::path& relative : files) paths.push_back(controlPath(relative));
    for (const auto& [first, second] : caseCollisions(paths)) {
        problems.add(localPath(newFolder, second).string(),
                     fmt::format("differs only by case from {}, one file on the player's disk",
                                 localPath(newFolder, first).string()));
    }
}

// A file of NEW as OLD holds it: under the same name, under a name that
// differs by case alone (which the patch must bring to rename it), or not.
PlannedFile matchInOld(const fs::path& relative, const std::map<std::string, fs::path>& oldFiles) {
    const auto old = oldFiles.find(foldedCase(controlPath(relative)));
    if (old == oldFiles.end()) return {relative, false, false, std::nullopt};
    if (old->second == relative) return {relative, true, false, std::nullopt};
    return {relative, true, false, old->second};
}

// The files of NEW that the patch must bring, each checked.
std::vector<PlannedFile> planFiles(const PatchRequest& request, ProblemList& problems,
                                   const Console& console) {
    const fs::path oldFolder(request.oldFolder);
    const fs::path newFolder(request.newFolder);
    const Held<tl2::ArchiveSystem> system = makeArchiveSystem();
    const std::map<std::string, fs::path> oldFiles = filesByFoldedPath(oldFolder);
    const std::vector<fs::path> newFiles = filesUnder(newFolder);
    refuseCaseCollisions(newFiles, newFolder, problems);
    std::vector<PlannedFile> planned;
    for (const fs::path& relative : newFiles) {
        const fs::path newFile = newFolder / relative;
        const fs::path oldFile = oldFolder / relative;
        PlannedFile file = matchInOld(relative, oldFiles);
        if (file.inOld && !file.renamedFrom && sameContents(oldFile, newFile)) {
            if (console.verbose()) {
                fmt::print(console.out, "{}: equal, left out\n", newFile.string());
            }
            continue;
        }
        if (const auto why = unnameable(relative)) {
            problems.add(newFile.string(), *why);
            continue;
        }
        file.archive =
            file.inOld && !file.renamedFrom && isArchiveFile(oldFile) && isArchiveFile(newFile);
        if (file.archive) checkRevisions(*system, request, relative, problems);
        planned.push_back(file);
    }
    return planned;
}

// A file of OLD whose path NEW holds in another case is renamed, not left.
void warnOfRemovedFiles(const PatchRequest& request, const Console& console) {
    const std::map<std::string, fs::path> newFiles = filesByFoldedPath(request.newFolder);
    for (const fs::path& relative : filesUnder(request.oldFolder)) {
        if (!newFiles.contains(foldedCase(controlPath(relative)))) {
            fmt::print(console.err, "tl2arc: warning: {}: not in {}; a patch cannot remove files\n",
                       (fs::path(request.oldFolder) / relative).string(), request.newFolder);
        }
    }
}

// "docs\\manual.txt: new file, 10 bytes", and for a rename that changes only
// the case ", renamed from docs\\Manual.txt (case only)" at the end.
std::string plainFileComment(const PlannedFile& file, const ControlEntry& entry) {
    const std::string renamed = file.renamedFrom ? fmt::format(", renamed from {} (case only)",
                                                               controlPath(*file.renamedFrom))
                                                 : "";
    return fmt::format("{}: {} file, {} bytes{}", entry.destination, file.inOld ? "changed" : "new",
                       entry.bytes, renamed);
}

// "data\\world.dat: patch archive, 3 entries (2 added, 1 changed), revision 7".
std::string patchArchiveComment(const std::string& destination, std::uint64_t added,
                                std::uint64_t changed, std::uint32_t revision) {
    return fmt::format("{}: patch archive, {} ({} added, {} changed), revision {}", destination,
                       counted(added + changed, "entry", "entries"), added, changed, revision);
}

// Copies or diffs one planned file into the patch folder; false when an
// archive turned out to hold the same entries and revision, so that the
// patch need not bring it.
bool writePayload(tl2::ArchiveSystem& system, const PatchRequest& request, const PlannedFile& file,
                  ControlEntry& entry, const Console& console) {
    const fs::path target = fs::path(request.outFolder) / payloadFolder / file.relative;
    fs::create_directories(target.parent_path());
    const fs::path newFile = fs::path(request.newFolder) / file.relative;
    entry = ControlEntry{};
    entry.source = controlPath(payloadFolder / file.relative);
    entry.destination = controlPath(file.relative);
    entry.isPatch = file.archive;
    if (!file.archive) {
        fs::copy_file(newFile, target);
        entry.bytes = fs::file_size(target);
        entry.comment = plainFileComment(file, entry);
        return true;
    }
    const std::string oldFile = (fs::path(request.oldFolder) / file.relative).string();
    const PatchArchiveSummary summary =
        writePatchArchive(system, oldFile, newFile.string(), target.string(), std::nullopt);
    for (const EntryInfo& removed : summary.removed) {
        fmt::print(console.err, "tl2arc: warning: {}: {}\n", oldFile,
                   removedEntryWarning(removed, newFile.string()));
    }
    if (summary.entries() == 0 && summary.revision == summary.oldRevision) {
        fs::remove(target);
        return false;
    }
    entry.bytes = fs::file_size(target);
    entry.archiveEntries = summary.entries();
    entry.comment = patchArchiveComment(entry.destination, summary.added.size(),
                                        summary.changed.size(), summary.revision);
    return true;
}

// Of the payload as it is in the patch folder, which is what the patcher
// checks.
tl2::patcher::FileChecksum writtenChecksum(const fs::path& payload) {
    const std::optional<tl2::patcher::FileChecksum> checksum =
        tl2::patcher::checksumOfFile(payload.string().c_str());
    if (!checksum) throw ToolError(payload.string(), "cannot be read back for its checksum");
    return *checksum;
}

std::vector<ControlEntry> writePayloads(const PatchRequest& request,
                                        const std::vector<PlannedFile>& planned,
                                        const Console& console) {
    const Held<tl2::ArchiveSystem> system = makeArchiveSystem();
    std::vector<ControlEntry> entries;
    for (const PlannedFile& file : planned) {
        ControlEntry entry;
        if (!writePayload(*system, request, file, entry, console)) continue;
        entry.checksum = writtenChecksum(localPath(request.outFolder, entry.source));
        entries.push_back(entry);
    }
    return entries;
}

// A folder whose patch.dat make-patch wrote is made anew, so that its
// payloads and checksum lines follow OLD and NEW as they are now.
bool isMadePatch(const fs::path& out) {
    const fs::path control = out / tl2::patcher::controlFileName;
    return fs::is_regular_file(control) && readLocalFile(control.string()).starts_with(madeByLine);
}

void removeMadePatch(const fs::path& out) {
    for (const fs::path& part :
         {fs::path(tl2::patcher::controlFileName), payloadFolder, fs::path("patcher.exe")}) {
        fs::remove_all(out / part);
    }
}

// A patch folder inside an installation would be taken into the next patch
// made from it, and emptied while it is being read.
void refuseOutInsideInstallation(const PatchRequest& request) {
    for (fs::path at = fs::absolute(request.outFolder);; at = at.parent_path()) {
        for (const std::string& folder : {request.oldFolder, request.newFolder}) {
            if (tl2::platform::sameFile(at.string().c_str(), folder.c_str())) {
                throw ToolError(request.outFolder,
                                fmt::format("lies within the installation {}; make the patch "
                                            "folder outside both installations",
                                            folder));
            }
        }
        if (at == at.parent_path()) return;
    }
}

void requireFolders(const PatchRequest& request) {
    for (const std::string& folder : {request.oldFolder, request.newFolder, request.outFolder}) {
        refuseStandardStream(folder, "a folder");
    }
    for (const std::string& folder : {request.oldFolder, request.newFolder}) {
        if (!fs::exists(folder)) throw ToolError(folder, "no such folder");
        if (!fs::is_directory(folder)) throw ToolError(folder, "is a file, not a folder");
    }
    refuseOutInsideInstallation(request);
    const fs::path out(request.outFolder);
    if (fs::exists(out) && !(fs::is_directory(out) && (fs::is_empty(out) || isMadePatch(out)))) {
        throw ToolError(request.outFolder,
                        "exists and is neither an empty folder nor one that make-patch made");
    }
    if (request.patcher) refuseStandardStream(*request.patcher, "patcher.exe");
    if (request.patcher && !fs::is_regular_file(*request.patcher)) {
        throw ToolError(*request.patcher, "no such file");
    }
}

// On a failure part way, the patch folder is emptied: half a patch must
// never be shipped.
void writePatchFolder(const PatchRequest& request, const ControlHeader& header,
                      const std::vector<PlannedFile>& planned, const Console& console) {
    const fs::path out(request.outFolder);
    fs::create_directories(out);
    try {
        removeMadePatch(out);
        const std::vector<ControlEntry> entries = writePayloads(request, planned, console);
        writeLocalFile((out / tl2::patcher::controlFileName).string(),
                       controlFileText(header, entries));
        if (request.patcher) fs::copy_file(*request.patcher, out / "patcher.exe");
        printPatchSummary(request.outFolder, entries, console);
    } catch (...) {
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(out, ignored)) {
            fs::remove_all(entry.path(), ignored);
        }
        throw;
    }
}

// The entry a planned file becomes, with each field that is only known once
// its payload is written at its widest: a patch archive's size and entry
// counts (checksums are fixed-width). Its line is never shorter than the one
// written.
ControlEntry widestEntry(const PatchRequest& request, const PlannedFile& file) {
    ControlEntry entry;
    entry.source = controlPath(payloadFolder / file.relative);
    entry.destination = controlPath(file.relative);
    entry.isPatch = file.archive;
    if (!file.archive) {
        entry.bytes = fs::file_size(fs::path(request.newFolder) / file.relative);
        entry.comment = plainFileComment(file, entry);
        return entry;
    }
    const Held<tl2::ArchiveSystem> system = makeArchiveSystem();
    const std::string newFile = (fs::path(request.newFolder) / file.relative).string();
    constexpr std::uint32_t mostEntries = std::numeric_limits<std::uint32_t>::max();
    entry.bytes = std::numeric_limits<std::uint64_t>::max();
    entry.comment = patchArchiveComment(entry.destination, mostEntries, mostEntries,
                                        revisionOf(*system, newFile));
    return entry;
}

// The patcher refuses a patch.dat of controlFileBufferSize bytes or more, so
// such a patch is refused before a payload is written.
void refuseOversizedControlFile(const PatchRequest& request, const ControlHeader& header,
                                const std::vector<PlannedFile>& planned) {
    std::vector<ControlEntry> entries;
    for (const PlannedFile& file : planned) entries.push_back(widestEntry(request, file));
    const std::size_t size = controlFileText(header, entries).size();
    if (size < tl2::patcher::controlFileBufferSize) return;
    const bool archives = std::any_of(planned.begin(), planned.end(),
                                      [](const PlannedFile& file) { return file.archive; });
    throw ToolError((fs::path(request.outFolder) / tl2::patcher::controlFileName).string(),
                    fmt::format("no patch written: for {} it would be {}{} bytes, and the patcher "
                                "reads only a patch.dat under {} bytes; split the patch into "
                                "several, each bringing fewer files",
                                counted(planned.size(), "file", "files"), archives ? "up to " : "",
                                size, tl2::patcher::controlFileBufferSize));
}

}  // namespace

void makePatch(const PatchRequest& request, const Console& console) {
    const ControlHeader header = controlHeaderFrom(request);
    requireFolders(request);
    ProblemList problems(console);
    const std::vector<PlannedFile> planned = planFiles(request, problems, console);
    if (problems.count() > 0) {
        throw ToolError(request.newFolder, "no patch written (" + problems.described() + ")");
    }
    refuseOversizedControlFile(request, header, planned);
    writePatchFolder(request, header, planned, console);
    warnOfRemovedFiles(request, console);
}

}  // namespace tl2arc
