// Where extract puts entries: a name that is a plain relative path is the
// file's path, so a folder taken in by create comes back as it was; names
// that would clash on Windows, leave the folder or name a device fall back
// to the escaped NAME.TYPE.LANG form; and '*', '?' and sets pick entries by
// name as a shell picks files.
#include "extract_paths.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "glob_match.h"

namespace tl2arc {
namespace {

struct Named {
    std::string name;
    std::uint32_t type = 0;
};

std::vector<std::string> pathsFor(const std::vector<Named>& names) {
    std::vector<EntryInfo> entries;
    for (const Named& named : names) entries.push_back({named.name, named.type, 0, 0, 0, 0});
    return extractedPaths(entries);
}

TEST(ExtractPathsTest, PlainNamesArePathsAndTheRestFallBackToEscapedNames) {
    struct Case {
        const char* what;
        std::vector<Named> entries;  // in index order
        std::vector<std::string> paths;
    };
    const Case cases[] = {
        {"paths and spaces",
         {{"a b"}, {"maps/forest.map"}, {"100%"}},
         {"a b", "maps/forest.map", "100%"}},
        {"one name, two types", {{"sky", 1}, {"sky", 2}}, {"sky", "sky.2.0000"}},
        {"names that differ in case", {{"Sky"}, {"sky"}}, {"Sky", "sky.0.0000"}},
        {"a file where a folder is wanted", {{"maps"}, {"maps/a"}}, {"maps", "maps%2Fa.0.0000"}},
        {"a folder where a file is wanted", {{"a/b"}, {"A"}}, {"a/b", "A.0.0000"}},
        {"the manifest's name", {{"Manifest.json"}}, {"Manifest.json.0.0000"}},
        {"leaving the folder",
         {{"../x"}, {"a/./b"}, {"/abs"}},
         {"%2E.%2Fx.0.0000", "a%2F.%2Fb.0.0000", "%2Fabs.0.0000"}},
        {"no file name on Windows",
         {{"CON.txt"}, {"dir/aux"}, {"x."}, {"y "}, {"a:b"}},
         {"%43ON.txt.0.0000", "dir%2Faux.0.0000", "x..0.0000", "y%20.0.0000", "a%3Ab.0.0000"}},
        {"an escaped name already taken",
         {{"sky", 1}, {"sky", 2}, {"sky.2.0000"}},
         {"sky", "sky.2.0000~2", "sky.2.0000"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pathsFor(c.entries), c.paths) << c.what;
    }
}

TEST(GlobMatchTest, PicksNamesAsAShellPicksFiles) {
    struct Case {
        const char* pattern;
        const char* name;
        bool matches;
    };
    const Case cases[] = {
        {"sky", "sky", true},
        {"sky", "Sky", false},
        {"sky", "skye", false},
        {"maps/*", "maps/forest.map", true},
        {"maps/*", "maps", false},
        {"*", "maps/deep/x", true},
        {"*.map", "forest.map.bak", false},
        {"a*b*c", "axxbyyc", true},
        {"a*b*c", "axxbyy", false},
        {"?ky", "sky", true},
        {"s?y", "sy", false},
        {"[st]ky", "tky", true},
        {"[!s]ky", "sky", false},
        {"map[0-2]", "map1", true},
        {"map[0-2]", "map3", false},
        {"[]]", "]", true},
        {"[", "[", true},
        {"", "", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(globMatches(c.pattern, c.name), c.matches) << c.pattern << " on " << c.name;
    }
}

}  // namespace
}  // namespace tl2arc
