/*
 * Checks isSafeRelativePath against a table of paths that must stay below a folder on Windows,
 * whichever separator they use.
 */
#include "relative_path.h"

#include <gtest/gtest.h>

namespace tl2::patcher {
namespace {

struct PathCase {
    const char* path;
    bool safe;
};

TEST(SafeRelativePath, AcceptsPlainRelativePathsAndRefusesEveryWayOut) {
    // The rules apply to each part between separators. "a/../b" is refused although it would stay
    // inside, so ".." is not resolved first. For device names the text before the first dot
    // counts, in any case: "prn.tar.gz" is refused as "prn", while "COM10" and "LPT0.dat" pass
    // because only the digits 1 to 9 form devices.
    const PathCase cases[] = {
        {"readme.txt", true},
        {"patch\\world.dat", true},
        {"data/sub\\mixed.dat", true},
        {".hidden", true},
        {"a.b.c", true},
        {"...x", true},
        {"CONSOLE.txt", true},  // only the exact device names are devices
        {"COM10", true},
        {"LPT0.dat", true},
        {"connect\\nullify", true},
        {"", false},
        {"\\windows\\x.dll", false},
        {"/etc/passwd", false},
        {"..\\x", false},
        {"a\\..\\..\\b", false},
        {"a/../b", false},
        {".\\a", false},
        {"a\\.", false},
        {"c:x", false},
        {"a:stream", false},
        {"a\\\\b", false},  // empty part
        {"a\\", false},
        {"name.", false},  // the file system would drop the dot
        {"dir.\\x", false},
        {"CON", false},
        {"con", false},
        {"Nul.txt", false},
        {"data\\aux.dat", false},
        {"prn.tar.gz", false},
        {"COM1", false},
        {"com9.log", false},
        {"LPT1", false},
        {"lpt9", false},
        {"CONIN$", false},
        {"conout$.x", false},
    };
    for (const PathCase& c : cases) {
        // The quotes keep the empty path visible in a failure message.
        EXPECT_EQ(isSafeRelativePath(c.path), c.safe) << '"' << c.path << '"';
    }
}

}  // namespace
}  // namespace tl2::patcher
