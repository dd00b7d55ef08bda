/*
 * Converts a Manifest to JSON text and back. Reading runs from manifestFromJson, which parses,
 * through manifestFromDocument, which takes the header fields, to entryFromJson for each list
 * element. The small field readers below them share a Place, so a refused value ends in a
 * ToolError that says where it stands. Languages in the older notation are gathered in one
 * OlderNotations across all entries and become a single note. Repeated entries are not looked for
 * while reading: refuseRepeatedKeys is a separate pass that the caller must run.
 */
#include "manifest.h"

#include <fmt/format.h>

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <tuple>

#include "file_time.h"
#include "language_text.h"
#include "name_text.h"
#include "tool_error.h"

namespace tl2arc {
namespace {

using nlohmann::json;

// Where in the manifest a value stands, for its messages: "entry 3 (sky)",
// or "the header".
struct Place {
    // A reference, so a Place must not outlive the file name it was built from.
    const std::string& file;
    std::string where;

    // Never returns, so the readers can use a value right after the check that would have refused
    // it.
    [[noreturn]] void fail(const char* key, const std::string& why) const {
        throw ToolError(file, fmt::format("{}: \"{}\" {}", where, key, why));
    }
};

// The result points into object and is valid only as long as that is.
const json& field(const json& object, const char* key, const Place& place) {
    if (!object.contains(key)) place.fail(key, "is missing");
    return object.at(key);
}

std::string textField(const json& object, const char* key, const Place& place) {
    const json& value = field(object, key, place);
    if (!value.is_string()) place.fail(key, "must be text");
    return value.get<std::string>();
}

std::string nameField(const json& object, const char* key, const Place& place) {
    const auto name = nameFromText(textField(object, key, place));
    if (!name) place.fail(key, "is malformed: a %XX escape or more than 16 bytes");
    return *name;
}

// A whole number in 0 .. limit; absent, the fallback if there is one.
std::uint32_t numberField(const json& object, const char* key, std::uint32_t limit,
                          std::optional<std::uint32_t> fallback, const Place& place) {
    // The fallback covers only an absent key. One that is present with null or text still fails
    // below.
    if (!object.contains(key) && fallback) return *fallback;
    const json& value = field(object, key, place);
    // The parser stores -1 as signed and 1.0 as floating point, so both are refused here. The
    // comparison is made in 64 bits before the cast: 4294967296 is refused instead of wrapping to
    // 0.
    if (!value.is_number_unsigned() || value.get<std::uint64_t>() > limit) {
        place.fail(key, fmt::format("must be a whole number from 0 to {}", limit));
    }
    return static_cast<std::uint32_t>(value.get<std::uint64_t>());
}

// Languages written as four hex digits without "0x", as the tool wrote them
// before: read as it meant them, and told once per manifest.
struct OlderNotations {
    std::size_t count = 0;
    std::string first;

    std::string note() const {
        // Call this only when count is above 0. Then first holds text that olderLanguageNotation
        // has already accepted, so the dereference is sound.
        const std::uint32_t language = *olderLanguageNotation(first);
        std::string example = fmt::format("\"{}\" as {}", first, languageText(language));
        // Digits alone could also be taken for a decimal number, so the note shows both readings:
        // "0409" is 0x0409, not 409. Text with a letter, such as "040c", needs no such hint.
        if (first.find_first_not_of("0123456789") == std::string::npos) {
            example += fmt::format(", not as decimal {}", std::stoul(first));
        }
        return fmt::format(
            "{} language{} in the older notation of four hex digits read as hex (the first: "
            "{}); tl2arc writes them with 0x now",
            count, count == 1 ? "" : "s", example);
    }
};

// Text in the tool's grammar, or a JSON number as the plain LANGID value.
// Four hex digits without "0x" are how the tool wrote languages before;
// those are read as it meant them, and counted for a note.
std::uint32_t languageField(const json& object, const Place& place, OlderNotations& older) {
    // An entry without a language gets 0.
    if (!object.contains("language")) return 0;
    const json& value = object.at("language");
    // A JSON number is the value itself, up to 0xFFFF: 1033 means 0x0409. Any other type that is
    // not text fails there too.
    if (!value.is_string()) return numberField(object, "language", 0xFFFF, std::nullopt, place);
    const std::string text = value.get<std::string>();
    const LanguageReading reading = readLanguage(text);
    // The current grammar goes first; the older notation is tried only on text it refuses, and the
    // fault reported at the end is the current grammar's.
    if (reading.language) return *reading.language;
    if (const auto language = olderLanguageNotation(text)) {
        if (older.count++ == 0) older.first = text;
        return *language;
    }
    place.fail("language", reading.fault);
}

// The name is read first because the later messages quote it. A fault in the name itself can give
// only the entry's index.
ManifestEntry entryFromJson(const json& object, const Place& place, OlderNotations& older) {
    if (!object.is_object()) throw ToolError(place.file, place.where + " is no JSON object");
    ManifestEntry entry;
    entry.name = nameField(object, "name", place);
    const Place named{place.file, fmt::format("{} ({})", place.where, nameToText(entry.name))};
    entry.type = numberField(object, "type", UINT32_MAX, std::nullopt, named);
    entry.language = languageField(object, named, older);
    entry.compression = numberField(object, "compression", UINT32_MAX, 0, named);
    const auto timestamp = fileTimeFromText(textField(object, "timestamp", named));
    if (!timestamp) named.fail("timestamp", "is no time such as 2024-01-01T00:00:00Z");
    entry.timestamp = *timestamp;
    entry.file = textField(object, "file", named);
    return entry;
}

// The parser's reason without its "[json.exception.parse_error.101] " tag.
std::string parseFault(const json::parse_error& error) {
    const std::string text = error.what();
    // Cuts after the first "] "; a message without one is kept whole.
    const std::size_t tagEnd = text.find("] ");
    return tagEnd == std::string::npos ? text : text.substr(tagEnd + 2);
}

Manifest manifestFromDocument(const json& document, const std::string& file) {
    if (!document.is_object()) throw ToolError(file, "not a manifest: no JSON object");
    const Place header{file, "the header"};
    Manifest manifest;
    manifest.revision = numberField(document, "revision", UINT32_MAX, 0, header);
    manifest.flags = numberField(document, "flags", UINT32_MAX, 0, header);
    manifest.baseRevision = numberField(document, "baseRevision", UINT32_MAX, 0, header);
    if (document.contains("applicationID")) {
        manifest.applicationID = nameField(document, "applicationID", header);
    }
    // The list is required but may be empty. The header fields above may all be absent and then
    // keep 0 or an empty name.
    const json& entries = field(document, "entries", header);
    if (!entries.is_array()) header.fail("entries", "must be a list");
    OlderNotations older;
    for (std::size_t index = 0; index < entries.size(); ++index) {
        // Entries are counted from 0 in messages, as in the JSON list.
        const Place place{file, fmt::format("entry {}", index)};
        manifest.entries.push_back(entryFromJson(entries[index], place, older));
    }
    if (older.count > 0) manifest.notes.push_back(older.note());
    return manifest;
}

}  // namespace

void refuseRepeatedKeys(const Manifest& manifest) {
    // The pointers lead into manifest.entries, which stays unchanged while the map exists.
    std::map<std::tuple<std::string, std::uint32_t, std::uint32_t>, const ManifestEntry*> seen;
    for (const ManifestEntry& entry : manifest.entries) {
        // emplace leaves an existing key alone, so on a repeat place still leads to the earlier
        // entry. The error is raised against the later entry's file and names the earlier one in
        // its text.
        const auto [place, fresh] =
            seen.emplace(std::tuple(entry.name, entry.type, entry.language), &entry);
        if (fresh) continue;
        throw ToolError(entry.file,
                        fmt::format("becomes the same entry {} of type {} and language {} as {}; "
                                    "the archive would keep only one of them",
                                    nameToText(entry.name), entry.type,
                                    languageText(entry.language), place->second->file));
    }
}

std::string manifestToJson(const Manifest& manifest) {
    json entries = json::array();
    for (const ManifestEntry& entry : manifest.entries) {
        // A list made up only of pairs that start with text becomes a JSON object, not an array.
        entries.push_back({{"name", nameToText(entry.name)},
                           {"type", entry.type},
                           {"language", languageText(entry.language)},
                           {"compression", entry.compression},
                           {"timestamp", fileTimeToText(entry.timestamp)},
                           {"file", entry.file}});
    }
    const json document = {{"revision", manifest.revision},
                           {"flags", manifest.flags},
                           {"applicationID", nameToText(manifest.applicationID)},
                           {"baseRevision", manifest.baseRevision},
                           {"entries", entries}};
    // Names are plain ASCII by now, but entry.file goes in as it is and must be UTF-8, since dump
    // throws on other bytes. Keys come out in alphabetical order, not in the order given above.
    return document.dump(2) + "\n";
}

Manifest manifestFromJson(const std::string& text, const std::string& file) {
    json document;
    try {
        // Only bad syntax is caught here. Valid JSON of the wrong shape is refused by
        // manifestFromDocument.
        document = json::parse(text);
    } catch (const json::parse_error& error) {
        throw ToolError(file, "not JSON: " + parseFault(error));
    }
    return manifestFromDocument(document, file);
}

}  // namespace tl2arc
