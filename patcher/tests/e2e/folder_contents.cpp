/*
 * Takes a snapshot of a folder as a map from relative path to bytes and describes how two
 * snapshots differ, so that a run's effect on a folder can be checked. Reading and writing whole
 * files throw on failure.
 */
#include "folder_contents.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tl2::patcher::e2e {

namespace fs = std::filesystem;

FolderContents folderContents(const fs::path& root) {
    FolderContents contents;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        // Relative names with forward slashes make snapshots of different roots comparable.
        const std::string name = entry.path().lexically_relative(root).generic_string();
        contents[name] = entry.is_directory() ? "<folder>" : fileBytes(entry.path());
    }
    return contents;
}

// Returns an empty text when nothing changed; removed and changed paths come first, then added
// ones.
std::string changedPaths(const FolderContents& before, const FolderContents& after) {
    std::string changed;
    for (const auto& [path, bytes] : before) {
        const auto now = after.find(path);
        if (now == after.end()) {
            changed += "removed " + path + "\n";
        } else if (now->second != bytes) {
            changed += "changed " + path + "\n";
        }
    }
    for (const auto& [path, bytes] : after) {
        if (!before.contains(path)) changed += "added " + path + "\n";
    }
    return changed;
}

// An empty file yields an empty string; just a failed open throws.
std::string fileBytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + file.string());
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// Creates missing parent folders and replaces any earlier content.
void writeFileBytes(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

}  // namespace tl2::patcher::e2e
