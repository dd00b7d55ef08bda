// extract: every entry's stored bytes into a file of its own, and a manifest
// from which create makes the same entries again.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <set>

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

// Names that differ only in case are one file on Windows: the later ones get
// a "~N" suffix.
std::string uniqueFileName(const std::string& wanted, std::set<std::string>& taken) {
    const auto folded = [](std::string name) {
        // std::tolower needs an unsigned char value; a plain char may be negative, which is
        // outside its range.
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        return name;
    };
    std::string name = wanted;
    // The folded name goes into taken, the unfolded one is returned. README, readme and Readme
    // become README, readme~2 and Readme~3, since the third finds both "readme" and "readme~2"
    // taken.
    for (int suffix = 2; !taken.insert(folded(name)).second; ++suffix) {
        name = wanted + "~" + std::to_string(suffix);
    }
    return name;
}

std::size_t countEntries(tl2::Archive& archive, const std::string& path) {
    std::size_t count = 0;
    forEachEntry(archive, path, [&](tl2::IndexIterator&, const EntryInfo&) { ++count; });
    return count;
}

}  // namespace

// Walks the index twice, first to count the entries for the progress bar, then to copy them. The
// manifest is written last, so a run that throws part way leaves the files copied so far but
// writes no manifest for them.
void extractEntries(const std::string& archive, const std::string& folder, const Console& console) {
    const Held<tl2::ArchiveSystem> system = makeArchiveSystem();
    const Held<tl2::Archive> source = openArchive(*system, archive, OpenMode::read);
    std::error_code error;
    fs::create_directories(fs::path(folder), error);
    if (error) throw ToolError(folder, "cannot create the folder");

    Manifest manifest;
    readHeaderFields(*source, archive, manifest);
    const std::size_t total = countEntries(*source, archive);
    ProgressBar bar(console, "extract");
    std::set<std::string> taken;
    forEachEntry(*source, archive, [&](tl2::IndexIterator& iterator, const EntryInfo& entry) {
        // Has to come before openCurrent, so that an entry with a compression id is opened with
        // the handler that passes its bytes through.
        allowStoredBytes(*system, entry.compression);
        const std::string fileName =
            uniqueFileName(entryFileName(entry.name, entry.type, entry.language), taken);
        const std::string filePath = (fs::path(folder) / fileName).string();
        std::ofstream out(filePath, std::ios::binary | std::ios::trunc);
        if (!out) throw ToolError(filePath, "cannot create the file");
        const Held<tl2::EntryReader> reader = openCurrent(iterator, entry, archive);
        readEntry(*reader, entry.size, archive,
                  [&](const char* data, std::uint32_t count) { out.write(data, count); });
        // Closing writes out what the stream still buffers, so a full disk may show only here; the
        // test has to follow the close.
        out.close();
        if (!out) throw ToolError(filePath, "cannot write the file");
        // Records the bare file name, not filePath, because create looks for files relative to the
        // manifest's folder.
        manifest.entries.push_back(
            {entry.name, entry.type, entry.language, entry.compression, entry.timestamp, fileName});
        bar.show(manifest.entries.size(), total);
    });
    writeLocalFile((fs::path(folder) / "manifest.json").string(), manifestToJson(manifest));
}

}  // namespace tl2arc
