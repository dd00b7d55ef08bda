/*
 * Turns a screen rectangle into a crop geometry, has a Unix shell take the picture, and polls for
 * the finished file through Wine's drive Z:.
 */
#include "screen_picture.h"

#include <string>

#include "unix_command.h"

namespace tl2::patcher::e2e {
namespace {

// Wine shows the Unix root as drive Z:.
std::string windowsPath(const std::string& unixPath) {
    return "Z:" + unixPath;
}

bool fileExists(const std::string& unixPath) {
    return GetFileAttributesA(windowsPath(unixPath).c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

bool saveScreenPicture(const RECT& area, const std::string& unixPath) {
    // A picture left from an earlier run would end the wait below at once.
    DeleteFileA(windowsPath(unixPath).c_str());
    const std::string partial = unixPath + ".partial.png";
    // Left 10, top 20, right 110 and bottom 70 give 100x50+10+20.
    const std::string geometry = std::to_string(area.right - area.left) + "x" +
                                 std::to_string(area.bottom - area.top) + "+" +
                                 std::to_string(area.left) + "+" + std::to_string(area.top);
    // The mv runs only when import succeeded, so a failed import leaves nothing at unixPath.
    if (!startUnixCommand("import -window root -crop " + geometry + " +repage " + partial +
                          " && mv " + partial + " " + unixPath)) {
        return false;
    }
    for (int i = 0; i < 300 && !fileExists(unixPath); ++i) Sleep(100);
    return fileExists(unixPath);
}

}  // namespace tl2::patcher::e2e
