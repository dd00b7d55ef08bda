#include "dialog_fills.h"

#include <cstdio>
#include <string>

namespace tl2::patcher {
namespace {

std::string hexadecimal(std::uint32_t value) {
    char text[128];
    // Eight digits and the NUL are the most a 32-bit value needs. 0x1A2B gives "1a2b", and 0 gives
    // "0".
    std::snprintf(text, sizeof text, "%x", static_cast<unsigned>(value));
    return text;
}

}  // namespace

DialogFill fillVersionTexts(std::string_view patchVersion, std::string_view installedVersion) {
    return {{CONTROL_PATCH_VERSION, std::string(patchVersion)},
            {CONTROL_INSTALLED_VERSION, std::string(installedVersion)}};
}

DialogFill fillRevisionTexts(std::uint32_t patchRevision, std::uint32_t installedRevision) {
    return {{CONTROL_PATCH_VERSION, hexadecimal(patchRevision)},
            {CONTROL_INSTALLED_VERSION, hexadecimal(installedRevision)}};
}

DialogFill fillLanguageTexts(std::string_view patchLanguage, std::string_view installedLanguage) {
    return {{CONTROL_INSTALLED_LANGUAGE, std::string(installedLanguage)},
            {CONTROL_PATCH_LANGUAGE, std::string(patchLanguage)}};
}

DialogFill fillMissingFileText(std::string_view path) {
    return {{CONTROL_MISSING_FILE_PATH, std::string(path)}};
}

DialogFill fillDamagedFileText(std::string_view path) {
    return {{CONTROL_DAMAGED_FILE_PATH, std::string(path)}};
}

}  // namespace tl2::patcher
