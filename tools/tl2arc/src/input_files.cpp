/*
 * Turns the paths given on the command line into the list of entries to be stored, and finds the
 * manifest a folder may carry. One collector takes the paths in their given order and appends to a
 * single list. A file becomes an entry with the caller's type, language and time; a folder is
 * walked, and each file found gets either the entries its manifest records or one named after its
 * relative path. The files' contents are not read here, apart from a manifest's: an entry only
 * carries the path to open later.
 */
#include "input_files.h"

#include <fmt/format.h>
#include <fmt/ostream.h>
#include <tl2/platform/file.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>

#include "local_files.h"
#include "name_text.h"
#include "tool_error.h"

namespace tl2arc {
namespace {

namespace fs = std::filesystem;

constexpr char manifestName[] = "manifest.json";

// The archive path, key and console are held by reference and must outlive the collector, which
// entriesForInputs keeps as a local for one call.
class InputCollector {
public:
    InputCollector(const std::string& archive, const EntryKey& key, std::uint64_t timestamp,
                   const Console& console)
        : archive_(archive), key_(key), timestamp_(timestamp), console_(console) {}

    void collect(const std::string& path) {
        if (path == "-") {
            throw ToolError(path,
                            "standard input has no file name to name an entry: use tl2arc add "
                            "ARCHIVE - --name NAME (./- is a file named -)");
        }
        std::error_code error;
        // With an error code, a missing path gives a status to be sorted out below instead of an
        // exception. The status follows links, so a link to a folder is walked when it is itself
        // the input, though filesIn refuses one found inside a folder.
        const fs::file_status status = fs::status(path, error);
        if (fs::is_directory(status)) {
            // The list is shared by all inputs, so only its growth shows whether this folder gave
            // something. A folder holding nothing but its own manifest is warned of too.
            const std::size_t before = entries_.size();
            collectFolder(path);
            if (entries_.size() == before) warnOfEmptyFolder(path);
        } else if (fs::is_regular_file(status)) {
            addNamed(path, fs::path(path).filename().string());
        } else if (!fs::exists(status)) {
            throw ToolError(path, "no such file or folder");
        } else {
            throw ToolError(path, "neither a file nor a folder");
        }
    }

    // Moves the list out, so it is to be called once, after the last collect().
    std::vector<ManifestEntry> take() { return std::move(entries_); }

private:
    // Unlike a tar or zip file, an archive holds no folders, so a folder
    // without files would vanish without a word.
    void warnOfEmptyFolder(const std::string& folder) const {
        fmt::print(console_.err,
                   "tl2arc: warning: {}: no files in the folder; an archive holds no folders, "
                   "so it adds no entry\n",
                   folder);
    }

    void addNamed(const fs::path& path, const std::string& name) {
        // The size counts the whole relative path in bytes: "maps/forest.map" has 15 and fits.
        // Entries recorded in a manifest are appended without passing through here.
        if (name.size() > nameFieldSize) {
            throw ToolError(path.string(),
                            fmt::format("its entry name {} is {} bytes, longer than an entry name "
                                        "can be (16 bytes)",
                                        name, name.size()));
        }
        entries_.push_back({name, key_.type, key_.language, 0, timestamp_, path.string()});
    }

    // The folder's files in the order of their names, so that an archive made
    // twice from one folder is the same.
    void collectFolder(const fs::path& folder) {
        const std::optional<Manifest> manifest = folderManifest(folder.string());
        std::map<std::string, std::vector<ManifestEntry>> recorded;
        if (manifest) {
            for (const ManifestEntry& entry : manifest->entries) {
                // Normalizing makes "./maps/a.map" in the manifest meet the "maps/a.map" that the
                // walk gives. A list is kept for each file because several entries may name the
                // same one, and each of them is then added.
                recorded[fs::path(entry.file).lexically_normal().generic_string()].push_back(entry);
            }
        }
        for (const fs::path& relative : filesIn(folder)) {
            const std::string name = relative.generic_string();
            // Left out only when it was recognized as a manifest; another manifest.json at the
            // top, or one in a subfolder, is stored as an ordinary file.
            if (manifest && name == manifestName) continue;
            const auto found = recorded.find(name);
            if (found == recorded.end()) {
                addNamed(folder / relative, name);
                continue;
            }
            for (ManifestEntry entry : found->second) {
                // The recorded path is relative to the folder, so it is replaced in the copy by
                // one that can be opened from where the tool runs.
                entry.file = (folder / relative).string();
                entries_.push_back(std::move(entry));
            }
        }
    }

    std::vector<fs::path> filesIn(const fs::path& folder) const {
        std::vector<fs::path> files;
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(folder)) {
            // This has to come before the folder test below, which follows links and would pass
            // over the link without a word. The iterator does not enter linked folders by default,
            // so their files would be missing unnoticed.
            if (entry.is_symlink() && entry.is_directory()) {
                throw ToolError(entry.path().string(), "a link to a folder, which is not followed");
            }
            if (entry.is_directory()) continue;
            if (!entry.is_regular_file()) {
                throw ToolError(entry.path().string(), "neither a file nor a folder");
            }
            // As tar does, the archive being written is not taken into itself.
            if (!tl2::platform::sameFile(entry.path().string().c_str(), archive_.c_str())) {
                // Taken relative to the folder so that its own name stays out of the entry names:
                // "data/maps/a.map" under "data" becomes "maps/a.map".
                files.push_back(entry.path().lexically_relative(folder));
            }
        }
        // Directory iteration has no specified order, so without the sort the entry order could
        // differ between runs.
        std::sort(files.begin(), files.end());
        return files;
    }

    const std::string& archive_;
    const EntryKey& key_;
    std::uint64_t timestamp_;
    const Console& console_;
    std::vector<ManifestEntry> entries_;
};

}  // namespace

std::vector<ManifestEntry> entriesForInputs(const std::vector<std::string>& paths,
                                            const std::string& archive, const EntryKey& key,
                                            std::uint64_t timestamp, const Console& console) {
    InputCollector collector(archive, key, timestamp, console);
    for (const std::string& path : paths) {
        try {
            // Walking a folder can throw, for instance where a subfolder cannot be opened; the
            // handler turns that into a ToolError naming the path concerned.
            collector.collect(path);
        } catch (const fs::filesystem_error& error) {
            throw ToolError(error.path1().string(),
                            "cannot read the folder: " + error.code().message());
        }
    }
    return collector.take();
}

std::optional<Manifest> folderManifest(const std::string& folder) {
    const std::string path = (fs::path(folder) / manifestName).string();
    if (!fs::is_regular_file(path)) return std::nullopt;
    const std::string text = readLocalFile(path);
    // The false turns parse exceptions off: text that is not JSON gives a discarded value, which
    // is no object, so the file counts as no manifest. Only an object with "entries" goes on to
    // manifestFromJson, which parses the text anew and gets the path as well.
    const nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
    if (!document.is_object() || !document.contains("entries")) return std::nullopt;
    return manifestFromJson(text, path);
}

}  // namespace tl2arc
