/*
 * Writes language identifiers as hex text and reads them back.
 */
#include "language_text.h"

#include <fmt/format.h>

#include <charconv>

namespace tl2arc {

std::string languageText(std::uint32_t language) {
    return fmt::format("{:04X}", language);
}

std::optional<std::uint32_t> languageFromText(std::string_view text) {
    // from_chars does not take the prefix itself. "0x407" becomes "407" and gives 1031; a lone
    // "0x" is left whole and fails at the x.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
    }
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() ||
        value > 0xFFFF) {
        return std::nullopt;
    }
    return value;
}

}  // namespace tl2arc
