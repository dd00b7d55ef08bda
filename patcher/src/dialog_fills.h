// What the message dialogs show in their placeholders.
#pragma once

#include <cstdint>
#include <string_view>

#include "ui.h"

namespace tl2::patcher {

// Dialog 104 after the version check: the two version strings as they are.
DialogFill fillVersionTexts(std::string_view patchVersion, std::string_view installedVersion);

// Dialog 104 after an archive's check: the two revisions in lower-case
// hexadecimal, without prefix or leading zeros.
DialogFill fillRevisionTexts(std::uint32_t patchRevision, std::uint32_t installedRevision);

// Dialog 116: the two languages as they are.
DialogFill fillLanguageTexts(std::string_view patchLanguage, std::string_view installedLanguage);

// Dialog 107: the path of the file that was not found.
DialogFill fillMissingFileText(std::string_view path);

// Dialog 119: the path of the patch's file that is damaged.
DialogFill fillDamagedFileText(std::string_view path);

}  // namespace tl2::patcher
