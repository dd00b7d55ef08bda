// Letter case of ASCII bytes only: the control file's keywords and the device
// names are ASCII, and bytes of the system's code page keep their case.
#pragma once

#include <cstddef>
#include <string_view>

namespace tl2::patcher {

constexpr char asciiUpper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

constexpr bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (asciiUpper(a[i]) != asciiUpper(b[i])) return false;
    }
    return true;
}

}  // namespace tl2::patcher
