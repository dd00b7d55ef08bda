// create: a new archive, empty or holding the given files and folders' files
// (named as input_files.h says), or made from a manifest and the files it
// names (relative to the manifest's folder) with the manifest's header fields
// and timestamps. The archive is built beside its path and replaces the file
// there only when complete.
#include <fmt/format.h>
#include <fmt/ostream.h>
#include <tl2/platform/file.h>
#include <tl2/platform/system.h>

#include <filesystem>
#include <optional>

#include "commands.h"
#include "header_fields.h"
#include "input_files.h"
#include "library.h"
#include "local_files.h"
#include "manifest.h"
#include "name_text.h"
#include "progress_bar.h"
#include "staged_archive.h"
#include "tool_error.h"

namespace tl2arc {
namespace {

namespace fs = std::filesystem;

void addManifestEntry(tl2::ArchiveSystem& system, tl2::Archive& archive,
                      const std::string& archivePath, const std::string& file,
                      const ManifestEntry& entry) {
    const std::string bytes = readLocalFile(file);
    if (bytes.size() > tl2::maxEntrySize)
        throw ToolError(file, "larger than an entry can be (1 GiB)");
    allowStoredBytes(system, entry.compression);
    tl2::NewEntry created = startEntry(
        archive, {entry.name, entry.type, entry.language, 0, 0, entry.compression}, archivePath);
    writeEntry(created.writer(), bytes.data(), static_cast<std::uint32_t>(bytes.size()),
               archivePath);
    commitEntry(created, entry.timestamp, archivePath);
}

// Reading the archive while it is replaced would only copy its old bytes in.
void refuseTheArchiveItself(const std::string& archive, const std::string& file) {
    if (tl2::platform::sameFile(file.c_str(), archive.c_str())) {
        throw ToolError(file, "is the archive being created; it cannot hold itself");
    }
}

void createArchiveFrom(const std::string& archive, const Manifest& manifest, const fs::path& base,
                       const Console& console) {
    refuseStandardStream(archive);
    refuseRepeatedKeys(manifest);
    for (const ManifestEntry& entry : manifest.entries) {
        refuseTheArchiveItself(archive, (base / fs::path(entry.file)).string());
    }
    const Held<tl2::ArchiveSystem> system = makeArchiveSystem();
    StagedArchive staged(*system, archive, console);
    writeHeaderFields(staged.archive(), archive, manifest);
    ProgressBar bar(console, "create");
    std::size_t done = 0;
    for (const ManifestEntry& entry : manifest.entries) {
        const std::string file = (base / fs::path(entry.file)).string();
        addManifestEntry(*system, staged.archive(), archive, file, entry);
        // As tar -v lists what it packs.
        if (console.verbose()) fmt::print(console.out, "{}\n", nameToText(entry.name));
        bar.show(++done, manifest.entries.size());
    }
    staged.install();
}

// A file the manifest names but that cannot be read is told with the entry
// that names it, since its path is relative to the manifest's folder.
void requireManifestFiles(const Manifest& manifest, const fs::path& base,
                          const std::string& manifestPath) {
    for (std::size_t index = 0; index < manifest.entries.size(); ++index) {
        const ManifestEntry& entry = manifest.entries[index];
        const std::string file = (base / fs::path(entry.file)).string();
        if (fs::is_regular_file(file)) continue;
        throw ToolError(
            file, fmt::format("{} (the \"file\" of entry {} ({}) in {}, relative to "
                              "its folder)",
                              whyUnreadable(file), index, nameToText(entry.name), manifestPath));
    }
}

}  // namespace

void createFromManifest(const std::string& archive, const std::string& manifestPath,
                        const Console& console) {
    refuseStandardStream(manifestPath, "a manifest (the files it names lie beside it)");
    const Manifest manifest = manifestFromJson(readLocalFile(manifestPath), manifestPath);
    for (const std::string& note : manifest.notes) {
        fmt::print(console.err, "tl2arc: {}: note: {}\n", manifestPath, note);
    }
    const fs::path base = fs::path(manifestPath).parent_path();
    requireManifestFiles(manifest, base, manifestPath);
    createArchiveFrom(archive, manifest, base, console);
}

void createFromFiles(const std::string& archive, const std::vector<std::string>& files,
                     const EntryKey& key, const Console& console) {
    Manifest manifest;
    // A folder that extract wrote gives its header fields too when it is the
    // whole archive.
    if (files.size() == 1 && fs::is_directory(files[0])) {
        if (const std::optional<Manifest> recorded = folderManifest(files[0])) {
            manifest = *recorded;
        }
    }
    manifest.entries =
        entriesForInputs(files, archive, key, tl2::platform::systemTimeAsFileTime(), console);
    createArchiveFrom(archive, manifest, fs::path(), console);
}

}  // namespace tl2arc
