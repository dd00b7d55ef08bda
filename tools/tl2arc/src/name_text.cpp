/*
 * Turns the raw bytes of names into printable text with %XX escapes and back, and builds file
 * names for entries. nameToText and entryFileName share the same escaping, but the second also
 * escapes what a file system would refuse. nameFromText undoes either form of escape, since it
 * decodes every %XX whether or not the byte needed it.
 */
#include "name_text.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace tl2arc {
namespace {

constexpr char hexDigits[] = "0123456789ABCDEF";

void appendEscaped(std::string& text, unsigned char byte) {
    text += '%';
    text += hexDigits[byte >> 4];
    text += hexDigits[byte & 0x0F];
}

// Space, control bytes and everything from 0x7F up are escaped. '%' must be too, or a name holding
// "%41" would read back as "A".
bool standsForItself(unsigned char byte) {
    return byte > 0x20 && byte < 0x7F && byte != '%';
}

int hexValue(char digit) {
    if (digit >= '0' && digit <= '9') return digit - '0';
    if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
    if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
    return -1;
}

// Characters that Windows refuses in file names, and the separators.
bool fileSystemHazard(unsigned char byte) {
    return std::string_view("/\\:*?\"<>|").find(static_cast<char>(byte)) != std::string_view::npos;
}

std::string hexLanguage(std::uint32_t language) {
    std::string text;
    // Takes four bits at a time from the top, keeping leading zeros: 0x0409 gives "0409".
    for (int shift = 12; shift >= 0; shift -= 4) text += hexDigits[(language >> shift) & 0x0F];
    return text;
}

}  // namespace

bool reservedDeviceName(std::string_view fileName) {
    // Only the part before the first dot counts, so "con.txt" is reserved like "CON".
    std::string stem(fileName.substr(0, fileName.find('.')));
    while (!stem.empty() && stem.back() == ' ') stem.pop_back();
    std::transform(stem.begin(), stem.end(), stem.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    static constexpr std::array<std::string_view, 6> plain = {"CON", "PRN",    "AUX",
                                                              "NUL", "CONIN$", "CONOUT$"};
    if (std::find(plain.begin(), plain.end(), stem) != plain.end()) return true;
    // COM1 to COM9 and LPT1 to LPT9; "COM0" and "COM10" pass.
    return stem.size() == 4 && (stem.starts_with("COM") || stem.starts_with("LPT")) &&
           stem[3] >= '1' && stem[3] <= '9';
}

std::string nameFromField(const char* field16) {
    // Reads the full nameFieldSize bytes, zeros included. Only trailing zeros are then cut, so one
    // inside the name stays.
    std::string bytes(field16, nameFieldSize);
    while (!bytes.empty() && bytes.back() == '\0') bytes.pop_back();
    return bytes;
}

std::string nameToText(std::string_view bytes) {
    std::string text;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (standsForItself(byte)) {
            text += c;
        } else {
            appendEscaped(text, byte);
        }
    }
    return text;
}

std::optional<std::string> nameFromText(std::string_view text) {
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            bytes += text[i];
            continue;
        }
        // Both digits must be there: "%4" is refused, "%41" is just long enough.
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = hexValue(text[i + 1]);
        const int low = hexValue(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes += static_cast<char>(high * 16 + low);
        i += 2;
    }
    while (!bytes.empty() && bytes.back() == '\0') bytes.pop_back();
    // The limit applies to decoded bytes after trailing zeros are cut, so the text itself may be
    // longer: sixteen escapes take 48 characters.
    if (bytes.size() > nameFieldSize) return std::nullopt;
    return bytes;
}

bool storableName(std::string_view bytes) {
    return bytes.find('\0') == std::string_view::npos;
}

std::string entryFileName(std::string_view nameBytes, std::uint32_t type, std::uint32_t language) {
    std::string stem;
    for (std::size_t i = 0; i < nameBytes.size(); ++i) {
        const auto byte = static_cast<unsigned char>(nameBytes[i]);
        // Only a dot in first place is escaped: ".sky" becomes "%2Esky", while "a.b" stays.
        const bool leadingDot = i == 0 && byte == '.';
        if (standsForItself(byte) && !fileSystemHazard(byte) && !leadingDot) {
            stem += static_cast<char>(byte);
        } else {
            appendEscaped(stem, byte);
        }
    }
    if (stem.empty()) {
        stem = "%";  // no name escapes to a lone '%'
    } else if (reservedDeviceName(stem)) {
        // Escaping the first character is enough to break the match: "CON" becomes "%43ON", which
        // still decodes to the same name.
        std::string escaped;
        appendEscaped(escaped, static_cast<unsigned char>(stem[0]));
        stem = escaped + stem.substr(1);
    }
    // Type and language keep entries of one name apart: "sky" of type 3 and language 0x0407
    // becomes "sky.3.0407".
    return stem + "." + std::to_string(type) + "." + hexLanguage(language);
}

}  // namespace tl2arc
