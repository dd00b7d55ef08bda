// extract: the entries' stored bytes, each into a file of its own at the path
// extract_paths.h gives it, and a manifest from which create makes the same
// entries again; or the entries picked by names and globs; or one entry to
// standard output.
#include <fmt/format.h>
#include <fmt/ostream.h>
#include <tl2/platform/file.h>

#include <filesystem>
#include <fstream>

#include "commands.h"
#include "extract_paths.h"
#include "file_time.h"
#include "glob_match.h"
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

std::vector<EntryInfo> entriesOf(tl2::Archive& archive, const std::string& path) {
    std::vector<EntryInfo> entries;
    forEachEntry(archive, path,
                 [&](tl2::IndexIterator&, const EntryInfo& entry) { entries.push_back(entry); });
    return entries;
}

// Which entries the patterns pick (every one without patterns); a pattern
// that picks none is an error, as tar makes it one.
std::vector<bool> pickEntries(const std::vector<EntryInfo>& entries,
                              const std::vector<std::string>& patterns, const std::string& path) {
    std::vector<bool> picked(entries.size(), patterns.empty());
    for (const std::string& pattern : patterns) {
        bool any = false;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            // As list shows the name, or as its bytes are: "my map" picks the
            // entry that list shows as my%20map.
            if (globMatches(pattern, nameToText(entries[i].name)) ||
                globMatches(pattern, entries[i].name)) {
                picked[i] = any = true;
            }
        }
        if (!any) throw ToolError(path, "no entry matches " + pattern);
    }
    return picked;
}

void writeToStandardOutput(tl2::Archive& source, const std::string& archive,
                           const std::vector<bool>& picked, const Console& console) {
    const auto count = std::count(picked.begin(), picked.end(), true);
    if (count != 1) {
        throw ToolError(archive, fmt::format("- writes one entry to standard output, and {} are "
                                             "picked; name one entry",
                                             count));
    }
    std::size_t place = 0;
    forEachEntry(source, archive, [&](tl2::IndexIterator& iterator, const EntryInfo& entry) {
        if (!picked[place++]) return;
        const Held<tl2::EntryReader> reader = openCurrent(iterator, entry, archive);
        readEntry(*reader, entry.size, archive,
                  [&](const char* data, std::uint32_t size) { console.out.write(data, size); });
    });
    console.out.flush();
    if (!console.out) throw ToolError("-", "cannot write standard output");
}

// An empty folder is the current one, which is there.
void createFolder(const fs::path& folder) {
    if (folder.empty()) return;
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) throw ToolError(folder.string(), "cannot create the folder: " + error.message());
}

void writeEntryFile(tl2::IndexIterator& iterator, const EntryInfo& entry,
                    const std::string& archive, const fs::path& file) {
    createFolder(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out) throw ToolError(file.string(), "cannot create the file");
    const Held<tl2::EntryReader> reader = openCurrent(iterator, entry, archive);
    readEntry(*reader, entry.size, archive,
              [&](const char* data, std::uint32_t count) { out.write(data, count); });
    out.close();
    if (!out) throw ToolError(file.string(), "cannot write the file");
}

// As tar and unzip do, the file gets the time stored with its entry; a time
// the file system refuses leaves the file whole, with the time of its writing.
void setEntryTime(const fs::path& file, std::uint64_t timestamp, const Console& console) {
    if (tl2::platform::setModificationTime(file.string().c_str(), timestamp)) return;
    fmt::print(console.err,
               "tl2arc: warning: {}: cannot give it its entry's time {}; it keeps the time it "
               "was written\n",
               file.string(), fileTimeToText(timestamp));
}

}  // namespace

void extractEntries(const std::string& archive, const std::string& folder,
                    const std::vector<std::string>& patterns, const Console& console) {
    const Held<tl2::ArchiveSystem> system = makeArchiveSystem();
    const Held<tl2::Archive> source = openArchive(*system, archive, OpenMode::read);
    const std::vector<EntryInfo> entries = entriesOf(*source, archive);
    const std::vector<bool> picked = pickEntries(entries, patterns, archive);
    for (const EntryInfo& entry : entries) allowStoredBytes(*system, entry.compression);
    if (folder == "-") {
        writeToStandardOutput(*source, archive, picked, console);
        return;
    }
    createFolder(folder);
    // Every entry's path, picked or not, so that one keeps its path whatever
    // else is extracted with it.
    const std::vector<std::string> paths = extractedPaths(entries);
    Manifest manifest;
    readHeaderFields(*source, archive, manifest);
    const auto total = static_cast<std::size_t>(std::count(picked.begin(), picked.end(), true));
    ProgressBar bar(console, "extract");
    std::size_t place = 0;
    forEachEntry(*source, archive, [&](tl2::IndexIterator& iterator, const EntryInfo& entry) {
        const std::size_t i = place++;
        if (!picked[i]) return;
        const fs::path file = fs::path(folder) / fs::path(paths[i]);
        writeEntryFile(iterator, entry, archive, file);
        setEntryTime(file, entry.timestamp, console);
        if (console.verbose())
            fmt::print(console.out, "{}\n", fs::path(file).make_preferred().string());
        manifest.entries.push_back(
            {entry.name, entry.type, entry.language, entry.compression, entry.timestamp, paths[i]});
        bar.show(manifest.entries.size(), total);
    });
    writeLocalFile((fs::path(folder) / "manifest.json").string(), manifestToJson(manifest));
}

}  // namespace tl2arc
