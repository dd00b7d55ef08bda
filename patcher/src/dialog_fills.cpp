#include "dialog_fills.h"

#include <string>

namespace tl2::patcher {

DialogFill fillMissingFileText(std::string_view path) {
    return {{CONTROL_MISSING_FILE_PATH, std::string(path)}};
}

}  // namespace tl2::patcher
