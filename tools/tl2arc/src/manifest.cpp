/*
 * Turns a Manifest into indented JSON and back. Writing passes names, languages and timestamps
 * through their text forms, and reading undoes this field by field with one helper for each kind
 * of value. Failures take two routes: a value that breaks a rule raises ToolError at once, while a
 * missing key or a wrong type raises the json library's own exception, which manifestFromJson
 * converts. The file argument is there only to name the manifest in errors.
 */
#include "manifest.h"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>

#include "file_time.h"
#include "language_text.h"
#include "name_text.h"
#include "tool_error.h"

namespace tl2arc {
namespace {

using nlohmann::json;

// Undoes the %XX escapes, so the result may hold bytes that JSON text could not carry directly.
std::string nameField(const json& object, const char* key, const std::string& file) {
    const auto name = nameFromText(object.at(key).get<std::string>());
    if (!name) throw ToolError(file, std::string("malformed ") + key + " in the manifest");
    return *name;
}

// A whole number in 0 .. limit; absent, the fallback if there is one.
std::uint32_t numberField(const json& object, const char* key, std::uint32_t limit,
                          std::optional<std::uint32_t> fallback, const std::string& file) {
    // Without a fallback a missing key falls through to at(), which throws; that is what makes a
    // field required.
    if (!object.contains(key) && fallback) return *fallback;
    const json& value = object.at(key);
    // The parser stores non-negative integers as unsigned, so -1, 1.5 and "3" are refused.
    // Comparing in 64 bits catches 4294967296 before the cast could cut it to 0.
    if (!value.is_number_unsigned() || value.get<std::uint64_t>() > limit) {
        throw ToolError(file, std::string("malformed ") + key + " in the manifest");
    }
    return static_cast<std::uint32_t>(value.get<std::uint64_t>());
}

// Four hex digits as text; older manifests gave the LANGID as a decimal number.
std::uint32_t languageField(const json& object, const std::string& file) {
    if (!object.contains("language")) return 0;
    const json& value = object.at("language");
    // The number 1031 and the text "0407" give the same language. No fallback is needed, as the
    // key is known to exist.
    if (!value.is_string()) return numberField(object, "language", 0xFFFF, std::nullopt, file);
    const auto language = languageFromText(value.get<std::string>());
    if (!language) throw ToolError(file, "malformed language in the manifest");
    return *language;
}

ManifestEntry entryFromJson(const json& object, const std::string& file) {
    ManifestEntry entry;
    entry.name = nameField(object, "name", file);
    entry.type = numberField(object, "type", UINT32_MAX, std::nullopt, file);
    entry.language = languageField(object, file);
    entry.compression = numberField(object, "compression", UINT32_MAX, 0, file);
    const auto timestamp = fileTimeFromText(object.at("timestamp").get<std::string>());
    if (!timestamp) throw ToolError(file, "malformed timestamp in the manifest");
    entry.timestamp = *timestamp;
    entry.file = object.at("file").get<std::string>();
    return entry;
}

}  // namespace

std::string manifestToJson(const Manifest& manifest) {
    json entries = json::array();
    for (const ManifestEntry& entry : manifest.entries) {
        // Each inner pair starts with a string, which is what makes the json library build an
        // object here instead of an array.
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
    return document.dump(2) + "\n";
}

Manifest manifestFromJson(const std::string& text, const std::string& file) {
    try {
        const json document = json::parse(text);
        Manifest manifest;
        manifest.revision = numberField(document, "revision", UINT32_MAX, 0, file);
        manifest.flags = numberField(document, "flags", UINT32_MAX, 0, file);
        manifest.baseRevision = numberField(document, "baseRevision", UINT32_MAX, 0, file);
        if (document.contains("applicationID")) {
            manifest.applicationID = nameField(document, "applicationID", file);
        }
        const json& entries = document.at("entries");
        // A range loop over a JSON object would visit its values without complaint, so the type is
        // tested explicitly.
        if (!entries.is_array()) throw ToolError(file, "the manifest's entries are no list");
        for (const json& entry : entries) {
            manifest.entries.push_back(entryFromJson(entry, file));
        }
        return manifest;
    } catch (const json::exception& error) {
        throw ToolError(file, std::string("not a manifest: ") + error.what());
    }
}

}  // namespace tl2arc
