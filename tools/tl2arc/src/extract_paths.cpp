/*
 * Gives each archive entry a path of its own to be extracted to, in two passes over the list. The
 * first pass lets entries keep names that work as relative paths; the second builds names from the
 * keys of the rest and numbers them until one is free. Both passes share one record of the files
 * and folders given out, compared without regard to case. A result depends on the other entries in
 * the list, so paths stay the same only when the same full list is passed.
 */
#include "extract_paths.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <set>
#include <string_view>

#include "name_text.h"

namespace tl2arc {
namespace {

std::string folded(std::string text) {
    // Going through unsigned char matters because std::tolower is undefined for negative values
    // other than EOF, which bytes above 0x7F can be. The folded text serves comparison only; paths
    // are returned in their own case.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool plainPart(std::string_view part) {
    if (part.empty() || part == "." || part == ".." || part.back() == '.' || part.back() == ' ') {
        return false;
    }
    const bool printable = std::all_of(part.begin(), part.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte >= 0x20 && byte < 0x7F &&
               std::string_view("\\:*?\"<>|").find(c) == std::string_view::npos;
    });
    return printable && !reservedDeviceName(part);
}

bool plainPath(std::string_view name) {
    // "maps/forest.map" is tested as "maps" (0 to 4) and "forest.map" (5 to the end). A leading,
    // doubled or trailing slash gives an empty part, which plainPart refuses.
    for (std::size_t start = 0;;) {
        const std::size_t end = name.find('/', start);
        if (!plainPart(name.substr(start, end - start))) return false;
        if (end == std::string_view::npos) return true;
        start = end + 1;
    }
}

// The paths given out so far, folded, and the folders they lie in.
class TakenPaths {
public:
    TakenPaths() { files_.insert("manifest.json"); }

    // Besides an equal file, a path can clash as a folder or through one: after "a/b" is taken,
    // "A" is refused because it is a folder, and after "a" is taken, "A/b" is refused because its
    // parent is a file.
    bool free(const std::string& path) const {
        const std::string key = folded(path);
        if (files_.count(key) != 0 || folders_.count(key) != 0) return false;
        for (std::size_t slash = key.find('/'); slash != std::string::npos;
             slash = key.find('/', slash + 1)) {
            if (files_.count(key.substr(0, slash)) != 0) return false;
        }
        return true;
    }

    void take(const std::string& path) {
        const std::string key = folded(path);
        files_.insert(key);
        // "a/b/c" records the folders "a" and "a/b". Nothing is checked here, so free() has to be
        // asked first.
        for (std::size_t slash = key.find('/'); slash != std::string::npos;
             slash = key.find('/', slash + 1)) {
            folders_.insert(key.substr(0, slash));
        }
    }

private:
    std::set<std::string> files_;
    std::set<std::string> folders_;
};

}  // namespace

std::vector<std::string> extractedPaths(const std::vector<EntryInfo>& entries) {
    std::vector<std::optional<std::string>> paths(entries.size());
    TakenPaths taken;
    // Plain names first, so that an escaped one never takes a plain one's path.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (plainPath(entries[i].name) && taken.free(entries[i].name)) {
            taken.take(entries[i].name);
            paths[i] = entries[i].name;
        }
    }
    std::vector<std::string> result;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (!paths[i]) {
            const std::string wanted =
                entryFileName(entries[i].name, entries[i].type, entries[i].language);
            std::string path = wanted;
            // Each try starts again from wanted, giving "X", "X~2", "X~3" and not "X~2~3".
            for (int suffix = 2; !taken.free(path); ++suffix) {
                path = wanted + "~" + std::to_string(suffix);
            }
            taken.take(path);
            paths[i] = path;
        }
        // Every path is set by now, by one pass or the other, and the results keep the order of
        // entries, so callers can match them by index.
        result.push_back(*paths[i]);
    }
    return result;
}

}  // namespace tl2arc
