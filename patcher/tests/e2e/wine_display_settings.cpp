/*
 * Writes the Wine setting Managed=N for one program under the current user's registry key; the key
 * is created when missing and opened when it exists, so repeated calls do no harm.
 */
#include "wine_display_settings.h"

#include <windows.h>

#include <string>

namespace tl2::patcher::e2e {

bool placeWindowsWithoutWindowManager(const char* programFileName) {
    const std::string path =
        std::string("Software\\Wine\\AppDefaults\\") + programFileName + "\\X11 Driver";
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                        &key, nullptr) != ERROR_SUCCESS) {
        return false;
    }
    // The 2 bytes are the letter N and its terminator, which REG_SZ data includes.
    const bool written = RegSetValueExA(key, "Managed", 0, REG_SZ,
                                        reinterpret_cast<const BYTE*>("N"), 2) == ERROR_SUCCESS;
    RegCloseKey(key);
    return written;
}

}  // namespace tl2::patcher::e2e
