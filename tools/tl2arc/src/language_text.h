// Languages are Windows language identifiers (LANGID). The tool writes them
// one way everywhere, in tables, JSON and manifests alike: four upper-case
// hex digits, as in "0407".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tl2arc {

std::string languageText(std::uint32_t language);

// Hex digits with an optional "0x", at most 16 bits; nothing otherwise.
std::optional<std::uint32_t> languageFromText(std::string_view text);

}  // namespace tl2arc
