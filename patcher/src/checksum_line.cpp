/*
 * Turns a checksum record into one comment line and back. The reader splits the comment into
 * words, checks their number and the form of each, and only then converts the two numbers, so its
 * result is either complete or absent. isChecksumComment looks at the prefix alone: a comment can
 * pass it and still be refused by parseChecksumLine, which tells a damaged record from an ordinary
 * comment.
 */
#include "checksum_line.h"

#include <charconv>
#include <cstdio>
#include <vector>

#include "patch_control.h"
#include "relative_path.h"

namespace tl2::patcher {
namespace {

constexpr std::string_view checksumPrefix = "xxh3-64:";
constexpr std::size_t checksumDigits = 16;

// The control file's separators: control bytes, blanks and non-ASCII bytes.
bool isSeparator(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte <= 0x20 || byte >= 0x80;
}

std::vector<std::string_view> wordsOf(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && isSeparator(text[at])) ++at;
        const std::size_t start = at;
        while (at < text.size() && !isSeparator(text[at])) ++at;
        // Trailing separators, such as a carriage return, leave start at the end of the text; the
        // test keeps an empty word out.
        if (at > start) words.push_back(text.substr(start, at - start));
    }
    return words;
}

bool allOf(std::string_view text, bool (*accepted)(char)) {
    for (const char c : text) {
        if (!accepted(c)) return false;
    }
    // Empty text is refused, so a number without digits does not count as one.
    return !text.empty();
}

bool isDecimalDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isLowerHexDigit(char c) {
    return isDecimalDigit(c) || (c >= 'a' && c <= 'f');
}

// Digits only, no sign and no leading zero, as the tool writes a number.
std::optional<std::uint64_t> parseNumber(std::string_view text, int base, bool (*isDigit)(char)) {
    std::uint64_t value = 0;
    if (!allOf(text, isDigit)) return std::nullopt;
    // from_chars reports a value beyond 64 bits as an error: 18446744073709551615 is read,
    // 18446744073709551616 is refused.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

}  // namespace

bool isChecksumComment(std::string_view comment) {
    return comment.substr(0, checksumMarker.size()) == checksumMarker;
}

std::string formatChecksumLine(const ChecksumLine& line) {
    char checksum[checksumDigits + 1];
    // Zero padding keeps the length at the 16 digits that parseChecksumLine demands: 0x2a becomes
    // 000000000000002a.
    std::snprintf(checksum, sizeof checksum, "%016llx",
                  static_cast<unsigned long long>(line.expected.xxh3));
    return std::string(checksumMarker) + " " + line.path + " " +
           std::to_string(line.expected.size) + " " + std::string(checksumPrefix) + checksum;
}

std::optional<ChecksumLine> parseChecksumLine(std::string_view comment) {
    const std::vector<std::string_view> words = wordsOf(comment);
    // A path that holds a blank yields a fifth word and is refused here.
    if (words.size() != 4 || words[0] != checksumMarker) return std::nullopt;
    const std::string_view path = words[1];
    const std::string_view size = words[2];
    const std::string_view checksum = words[3];
    if (path.size() > maxPathLength || !isSafeRelativePath(path)) return std::nullopt;
    // A lone 0 is a valid size; 007 is not.
    if (size.size() > 1 && size[0] == '0') return std::nullopt;
    if (checksum.size() != checksumPrefix.size() + checksumDigits ||
        checksum.substr(0, checksumPrefix.size()) != checksumPrefix) {
        return std::nullopt;
    }
    const std::optional<std::uint64_t> bytes = parseNumber(size, 10, isDecimalDigit);
    const std::optional<std::uint64_t> xxh3 =
        parseNumber(checksum.substr(checksumPrefix.size()), 16, isLowerHexDigit);
    if (!bytes || !xxh3) return std::nullopt;
    return ChecksumLine{std::string(path), FileChecksum{*bytes, *xxh3}};
}

}  // namespace tl2::patcher
