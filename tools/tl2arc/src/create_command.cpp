// create: a new archive, empty or holding the given files (each named after
// its file), or made from a manifest and the files it names (relative to the
// manifest's folder) with the manifest's header fields and timestamps.
#include <fmt/format.h>
#include <fmt/ostream.h>
#include <tl2/platform/file.h>
#include <tl2/platform/system.h>

#include <filesystem>

#include "commands.h"
#include "header_fields.h"
#include "library.h"
#include "local_files.h"
#include "manifest.h"
#include "name_text.h"
#include "progress_bar.h"
#include "tool_error.h"

namespace tl2arc {
namespace {

namespace fs = std::filesystem;

void addManifestEntry(tl2::ArchiveSystem& system, tl2::Archive& archive,
                      const std::string& archivePath, const fs::path& base,
                      const ManifestEntry& entry) {
    const std::string file = (base / fs::path(entry.file)).string();
    const std::string bytes = readLocalFile(file);
    if (bytes.size() > tl2::maxEntrySize)
        throw ToolError(file, "larger than an entry can be (1 GiB)");
    allowStoredBytes(system, entry.compression);
    NewEntry created = startEntry(
        archive, {entry.name, entry.type, entry.language, 0, 0, entry.compression}, archivePath);
    writeEntry(created.writer(), bytes.data(), static_cast<std::uint32_t>(bytes.size()),
               archivePath);
    created.commit(entry.timestamp, archivePath);
}

void createArchiveFrom(const std::string& archive, const Manifest& manifest, const fs::path& base,
                       const Console& console) {
    const Held<tl2::ArchiveSystem> system = makeArchiveSystem();
    Held<tl2::Archive> created = createArchive(*system, archive);
    try {
        writeHeaderFields(*created, archive, manifest);
        ProgressBar bar(console, "create");
        std::size_t done = 0;
        for (const ManifestEntry& entry : manifest.entries) {
            addManifestEntry(*system, *created, archive, base, entry);
            bar.show(++done, manifest.entries.size());
        }
        // A commit that failed shows here.
        if (!created->flush()) throw ToolError(archive, "cannot write the archive");
    } catch (...) {
        // A half-made archive is of no use to anyone.
        created.reset();
        tl2::platform::deleteFile(archive.c_str());
        throw;
    }
}

// An entry is named after its file; the name must fit the 16-byte field.
ManifestEntry entryForFile(const std::string& file, const EntryKey& key, std::uint64_t now) {
    const std::string name = fs::path(file).filename().string();
    if (name.size() > nameFieldSize) {
        throw ToolError(file, "the file name is longer than an entry name can be (16 bytes)");
    }
    return {name, key.type, key.language, 0, now, file};
}

}  // namespace

void createFromManifest(const std::string& archive, const std::string& manifestPath,
                        const Console& console) {
    const Manifest manifest = manifestFromJson(readLocalFile(manifestPath), manifestPath);
    for (const std::string& note : manifest.notes) {
        fmt::print(console.err, "tl2arc: {}: note: {}\n", manifestPath, note);
    }
    createArchiveFrom(archive, manifest, fs::path(manifestPath).parent_path(), console);
}

void createFromFiles(const std::string& archive, const std::vector<std::string>& files,
                     const EntryKey& key, const Console& console) {
    Manifest manifest;
    const std::uint64_t now = tl2::platform::systemTimeAsFileTime();
    for (const std::string& file : files) manifest.entries.push_back(entryForFile(file, key, now));
    createArchiveFrom(archive, manifest, fs::path(), console);
}

}  // namespace tl2arc
