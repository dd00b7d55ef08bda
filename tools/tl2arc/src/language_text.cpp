/*
 * Turns language ids into text and text into ids, around one constant table that pairs an id with
 * a code, a tag and a name. Reading tries the forms in a fixed order: 0x with hex digits, digits
 * alone, then a code or tag from the table; bare four-digit hex with a letter only earns a hint.
 * Numbers given as text pass one parser that keeps them within 16 bits. A refusal comes back as a
 * fault text beside an empty language, not as an exception.
 */
#include "language_text.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <vector>

namespace tl2arc {
namespace {

// The table's length is written by hand: an extra row does not compile until it is raised, and a
// length raised without a row leaves null strings for readLanguage to compare.
struct KnownLanguage {
    std::uint32_t id;
    const char* code;  // as Windows abbreviates it, and the control file's LANGUAGE: takes it
    const char* tag;
    const char* name;
};

// The languages the game and its add-ons ship in.
constexpr std::array<KnownLanguage, 20> knownLanguages{{
    {0x0407, "deu", "de-DE", "German"},
    {0x0C07, "dea", "de-AT", "German (Austria)"},
    {0x0807, "des", "de-CH", "German (Switzerland)"},
    {0x0409, "enu", "en-US", "English (United States)"},
    {0x0809, "eng", "en-GB", "English (United Kingdom)"},
    {0x040C, "fra", "fr-FR", "French"},
    {0x0410, "ita", "it-IT", "Italian"},
    {0x0C0A, "esn", "es-ES", "Spanish"},
    {0x0413, "nld", "nl-NL", "Dutch"},
    {0x0415, "plk", "pl-PL", "Polish"},
    {0x0405, "csy", "cs-CZ", "Czech"},
    {0x040E, "hun", "hu-HU", "Hungarian"},
    {0x0419, "rus", "ru-RU", "Russian"},
    {0x0416, "ptb", "pt-BR", "Portuguese (Brazil)"},
    {0x041D, "sve", "sv-SE", "Swedish"},
    {0x0406, "dan", "da-DK", "Danish"},
    {0x040B, "fin", "fi-FI", "Finnish"},
    {0x0414, "nor", "nb-NO", "Norwegian"},
    {0x041F, "trk", "tr-TR", "Turkish"},
    {0x0411, "jpn", "ja-JP", "Japanese"},
}};

// The size test comes first because std::equal reads as much of b as a is long. The casts keep
// bytes above 0x7F from reaching tolower as negative values, for which it is undefined.
bool equalIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

const KnownLanguage* knownLanguage(std::uint32_t id) {
    for (const KnownLanguage& known : knownLanguages) {
        if (known.id == id) return &known;
    }
    return nullptr;
}

// from_chars stops at the first character that is no digit of the base, so an end short of last
// means stray text: "04g7" gives nothing. It takes no 0x prefix either, which is why readLanguage
// cuts that off.
std::optional<std::uint32_t> parsedNumber(std::string_view digits, int base) {
    std::uint32_t value = 0;
    const char* last = digits.data() + digits.size();
    const auto [end, error] = std::from_chars(digits.data(), last, value, base);
    if (digits.empty() || error != std::errc() || end != last || value > 0xFFFF) {
        return std::nullopt;
    }
    return value;
}

// "0x0407 (deu, German)", or "0x1031" for a LANGID the table lacks.
std::string describedLanguage(std::uint32_t language) {
    const KnownLanguage* known = knownLanguage(language);
    if (known == nullptr) return languageText(language);
    return fmt::format("{} ({}, {})", languageText(language), known->code, known->name);
}

std::string knownCodes() {
    std::vector<std::string> codes;
    for (const KnownLanguage& known : knownLanguages) codes.emplace_back(known.code);
    return fmt::format("{}", fmt::join(codes, ", "));
}

LanguageReading readDigits(std::string_view text) {
    const auto hex = parsedNumber(text, 16);
    const auto decimal = parsedNumber(text, 10);
    // Two empty optionals compare equal, so hex must be tested by itself as well. "7" is 7 both
    // ways and passes; "0407" is 0x0407 as hex but 0x0197 as decimal, and is refused.
    if (hex && hex == decimal) return {hex, ""};
    std::vector<std::string> readings;
    if (hex) readings.push_back(fmt::format("{} as hex", describedLanguage(*hex)));
    // One reading alone is still refused: "12345" exceeds 0xFFFF as hex but fits as decimal,
    // 0x3039.
    if (decimal) {
        readings.push_back(fmt::format("{} as decimal {}", describedLanguage(*decimal), *decimal));
    }
    if (readings.empty()) return {std::nullopt, fmt::format("\"{}\" is beyond 16 bits", text)};
    return {std::nullopt, fmt::format("\"{}\" could mean {}; write the LANGID in hex with 0x", text,
                                      fmt::join(readings, " or "))};
}

}  // namespace

std::string languageText(std::uint32_t language) {
    // Four is the least width, not a limit: a value above 0xFFFF prints with more digits.
    return fmt::format("0x{:04X}", language);
}

LanguageReading readLanguage(std::string_view text) {
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        const auto value = parsedNumber(text.substr(2), 16);
        if (value) return {value, ""};
        return {std::nullopt, fmt::format("\"{}\" is no LANGID of at most four hex digits", text)};
    }
    if (!text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
            return std::isdigit(static_cast<unsigned char>(c)) != 0;
        })) {
        return readDigits(text);
    }
    for (const KnownLanguage& known : knownLanguages) {
        if (equalIgnoringCase(text, known.code) || equalIgnoringCase(text, known.tag)) {
            return {known.id, ""};
        }
    }
    // Digits alone were dealt with above, so four hex digits that get here include a letter, as in
    // "040C", whose hint is 0x040C.
    if (olderLanguageNotation(text)) {
        return {std::nullopt,
                fmt::format("\"{}\" is no language: hex digits need 0x (0x{})", text, text)};
    }
    return {std::nullopt,
            fmt::format("\"{}\" is no language tl2arc knows: give a LANGID in hex (0x0407) or one "
                        "of {} (or its tag, such as de-DE)",
                        text, knownCodes())};
}

std::optional<std::string> languageCode(std::uint32_t language) {
    const KnownLanguage* known = knownLanguage(language);
    if (known == nullptr) return std::nullopt;
    return known->code;
}

std::optional<std::uint32_t> olderLanguageNotation(std::string_view text) {
    if (text.size() != 4) return std::nullopt;
    return parsedNumber(text, 16);
}

}  // namespace tl2arc
