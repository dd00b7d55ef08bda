// What the installation check learns of the installed game, for the steps
// after it.
#pragma once

#include <string>

namespace tl2::patcher {

// Where the registry's installation values live, under HKEY_CURRENT_USER.
inline constexpr char installationKeyPath[] = "Software\\Kalvex\\TL2Addon";
inline constexpr char installationPathsKeyPath[] = "Software\\Kalvex\\TL2Addon\\Paths";

struct Installation {
    std::string folder;  // absolute, ending in its separator
    std::string language;
    std::string version;
};

}  // namespace tl2::patcher
