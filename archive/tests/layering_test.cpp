// The library's sources stand in folders by layer, and a file includes only
// headers of its own layer or of the layers below it, so that the folders
// read bottom up as the library is built. Outside archive/ the library is
// reached through its public headers alone, tl2/raw_access.h among them.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

namespace tl2::test {
namespace {

namespace fs = std::filesystem;

// Bottom up; archive/src/README.md says what each layer owns.
constexpr std::array<const char*, 9> layers = {
    "base", "format", "file", "entries", "compaction", "journal", "merge", "system", "raw_access"};

int rankOf(const std::string& folder) {
    const auto found = std::find(layers.begin(), layers.end(), folder);
    return found == layers.end() ? -1 : static_cast<int>(found - layers.begin());
}

const std::regex quotedInclude(R"re(^\s*#\s*include\s*"([^"]+)")re");
const std::regex anyInclude(R"re(^\s*#\s*include\s*["<]([^">]+)[">])re");

std::vector<std::string> includes(const fs::path& file, const std::regex& include) {
    std::vector<std::string> names;
    std::ifstream in(file);
    std::smatch match;
    for (std::string line; std::getline(in, line);) {
        if (std::regex_search(line, match, include)) names.push_back(match[1]);
    }
    return names;
}

bool isSource(const fs::path& file) {
    return file.extension() == ".h" || file.extension() == ".cpp";
}

bool mentions(const fs::path& file, const std::string& text) {
    std::ifstream in(file);
    const std::string contents{std::istreambuf_iterator<char>(in), {}};
    return contents.find(text) != std::string::npos;
}

const fs::path sources{TL2_ARCHIVE_SOURCES};
const fs::path repository{TL2_REPOSITORY_ROOT};

// The project's folders beside the library.
constexpr std::array<const char*, 5> outsideFolders = {"tools", "fuzz", "bench", "patcher",
                                                       "test_support"};

// An include that finds a file of archive/src, by its path there or through
// an include path that names the folder.
bool namesALibrarySource(const std::string& header) {
    return header.find("archive/src/") != std::string::npos ||
           fs::is_regular_file(sources / header);
}

TEST(LayeringTest, EverySourceStandsInTheFolderOfALayerWithItsReadme) {
    for (const fs::directory_entry& entry : fs::directory_iterator(sources)) {
        const std::string name = entry.path().filename().string();
        if (name == "README.md") continue;
        EXPECT_TRUE(entry.is_directory() && rankOf(name) >= 0)
            << name << " stands in archive/src outside every layer's folder";
        if (entry.is_directory()) {
            EXPECT_TRUE(fs::exists(entry.path() / "README.md")) << name << " has no README.md";
        }
    }
}

TEST(LayeringTest, NoIncludeRunsBackUp) {
    int files = 0;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(sources)) {
        const fs::path& file = entry.path();
        if (!isSource(file)) continue;
        ++files;
        const std::string layer = file.parent_path().filename().string();
        const std::string shown = layer + "/" + file.filename().string();
        for (const std::string& header : includes(file, quotedInclude)) {
            const std::string folder = header.substr(0, header.find('/'));
            if (folder == "tl2") continue;  // the public headers, below every layer
            ASSERT_NE(header.find('/'), std::string::npos)
                << shown << " includes \"" << header << "\" without its layer";
            EXPECT_GE(rankOf(folder), 0) << shown << " includes \"" << header << "\" of no layer";
            EXPECT_LE(rankOf(folder), rankOf(layer))
                << shown << " includes \"" << header << "\" of a layer above its own";
        }
    }
    EXPECT_GT(files, 40) << "found too few sources under " << sources.string();
}

TEST(LayeringTest, NothingOutsideTheLibraryReachesItsSources) {
    int files = 0;
    for (const char* folder : outsideFolders) {
        for (const fs::directory_entry& entry :
             fs::recursive_directory_iterator(repository / folder)) {
            const fs::path& file = entry.path();
            const std::string shown = file.lexically_relative(repository).generic_string();
            if (file.filename() == "CMakeLists.txt") {
                EXPECT_FALSE(mentions(file, "archive_internal") || mentions(file, "archive/src"))
                    << shown << " reaches the library's internals";
            }
            if (!isSource(file)) continue;
            ++files;
            for (const std::string& header : includes(file, anyInclude)) {
                EXPECT_FALSE(namesALibrarySource(header))
                    << shown << " includes \"" << header << "\" of archive/src";
            }
        }
    }
    EXPECT_GT(files, 100) << "found too few sources under " << repository.string();
}

}  // namespace
}  // namespace tl2::test
