// create: a new archive from a manifest and the files it names (relative to
// the manifest's folder), with the manifest's header fields and timestamps.
#include <tl2/platform/file.h>

#include <filesystem>

#include "commands.h"
#include "header_fields.h"
#include "library.h"
#include "local_files.h"
#include "manifest.h"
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
    if (bytes.size() > tl2::maxEntrySize) throw ToolError(file, "larger than an entry can be (1 GiB)");
    allowStoredBytes(system, entry.compression);
    NewEntry created = startEntry(
        archive, {entry.name, entry.type, entry.language, 0, 0, entry.compression}, archivePath);
    writeEntry(created.writer(), bytes.data(), static_cast<std::uint32_t>(bytes.size()),
               archivePath);
    created.commit(entry.timestamp, archivePath);
}

}  // namespace

void createFromManifest(const std::string& archive, const std::string& manifestPath,
                        const Console& console) {
    const Manifest manifest = manifestFromJson(readLocalFile(manifestPath), manifestPath);
    const fs::path base = fs::path(manifestPath).parent_path();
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

}  // namespace tl2arc
