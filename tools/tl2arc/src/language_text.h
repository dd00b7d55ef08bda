// Languages are Windows language identifiers (LANGID). The tool writes them
// one way everywhere, in tables, JSON and manifests alike: "0x" and four
// upper-case hex digits, as in "0x0407". It reads the same grammar wherever a
// language is given as text: "0x" and hex digits, or the name of a language
// a game ships in (the three-letter code "deu" or the tag "de-DE", in any
// case). Digits without "0x" are refused when their decimal and hex readings
// differ ("1031", "0407"), naming both.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tl2arc {

std::string languageText(std::uint32_t language);

struct LanguageReading {
    std::optional<std::uint32_t> language;
    std::string fault;  // why not, when there is no language
};

LanguageReading readLanguage(std::string_view text);

// The three-letter code of a known LANGID ("deu" for 0x0407).
std::optional<std::string> languageCode(std::uint32_t language);

// Four hex digits without "0x", as the tool wrote languages before: the
// LANGID they meant then.
std::optional<std::uint32_t> olderLanguageNotation(std::string_view text);

}  // namespace tl2arc
