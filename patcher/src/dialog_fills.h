// What the message dialogs show in their placeholders.
#pragma once

#include <string_view>

#include "ui.h"

namespace tl2::patcher {

// Dialog 107: the path of the file that was not found.
DialogFill fillMissingFileText(std::string_view path);

}  // namespace tl2::patcher
