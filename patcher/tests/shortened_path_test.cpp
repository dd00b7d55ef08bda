// Paths shortened in the middle: the root and the file's name stay, and as
// many of the last folders as the place takes.
#include "shortened_path.h"

#include <gtest/gtest.h>

#include <string>

namespace tl2::patcher {
namespace {

struct ShortenCase {
    std::string path;
    std::size_t room;  // characters that fit
    std::string shown;
};

TEST(ShortenedPath, KeepsTheRootTheLastFoldersThatFitAndTheFileName) {
    const std::string demo = "Z:\\work\\wt\\build\\demo\\patch\\files\\video\\intro.bik";
    const ShortenCase cases[] = {
        {demo, demo.size(), demo},
        {demo, demo.size() - 1, "Z:\\...\\wt\\build\\demo\\patch\\files\\video\\intro.bik"},
        {demo, 39, "Z:\\...\\demo\\patch\\files\\video\\intro.bik"},
        {demo, 38, "Z:\\...\\patch\\files\\video\\intro.bik"},
        {demo, 22, "Z:\\...\\video\\intro.bik"},
        // The file's name stays even where nothing else fits.
        {demo, 5, "Z:\\...\\intro.bik"},
        {"\\\\server\\share\\games\\tl2\\patch\\readme.txt", 30,
         "\\\\server\\share\\...\\readme.txt"},
        {"\\\\server\\share\\games\\tl2\\patch\\readme.txt", 36,
         "\\\\server\\share\\...\\patch\\readme.txt"},
        {"files\\video\\intro.bik", 19, "...\\video\\intro.bik"},
        {"C:\\patch.dat", 3, "C:\\patch.dat"},
        {"patch.dat", 3, "patch.dat"},
    };
    for (const ShortenCase& c : cases) {
        const std::string shown = shortenPathInTheMiddle(
            c.path, [&](std::string_view text) { return text.size() <= c.room; });
        EXPECT_EQ(shown, c.shown) << c.path << " in " << c.room;
    }
}

}  // namespace
}  // namespace tl2::patcher
