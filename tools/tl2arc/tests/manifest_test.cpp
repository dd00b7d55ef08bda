// The manifest round-trips exactly, stays valid UTF-8 JSON for any name, and
// refuses what it cannot represent.
#include "manifest.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "tool_error.h"

namespace tl2arc {
namespace {

using namespace std::string_literals;

// Checks the conversion between a Manifest and its JSON text in both directions. The manifest
// built here holds extreme values; manifestToJson writes it and manifestFromJson must read back an
// equal one. The other tests feed mostly hand-written JSON to manifestFromJson and look at the
// fields, the notes or the ToolError that result. The name m.json passed along is only the label
// that opens an error message, since the text itself is handed over as a string.
Manifest sample() {
    Manifest manifest;
    manifest.revision = 12;
    manifest.flags = 0x80000001u;
    manifest.applicationID = "TL2\xFF\x01";
    manifest.baseRevision = 11;
    // In the second name 0xC3 opens a two-byte UTF-8 sequence that 0x28 cannot continue, so the
    // bytes could not go into JSON unescaped. The third needs the s suffix: as a plain C string it
    // would end at the NUL and become just a. The timestamps take both ends of the 64-bit range
    // and one value whose low digits would show any rounding.
    manifest.entries = {
        {"plain", 1, 0x0407, 0, 133'536'384'001'234'567ull, "plain.1.0407"},
        {"\xC3\x28\xFF%\n\"\\", 0xFFFFFFFFu, 0xFFFF, 7, 0, "odd.4294967295.FFFF"},
        {"a\0b"s, 256, 0, 0, UINT64_MAX, "a%00b.256.0000"},
    };
    return manifest;
}

TEST(ManifestTest, RoundTripsExactlyAsValidJson) {
    const std::string json = manifestToJson(sample());
    // Without the cast a signed char of 0xFF would be -1 and pass as less than 0x80.
    for (const char c : json) EXPECT_LT(static_cast<unsigned char>(c), 0x80);
    EXPECT_TRUE(nlohmann::json::accept(json));
    EXPECT_EQ(manifestFromJson(json, "m.json"), sample());
}

// A manifest of one entry "a" with the given language field.
std::string withLanguage(const std::string& language) {
    // The field is pasted in as raw JSON, so the caller decides its type: 1031 arrives as a
    // number, while the same digits inside quotes arrive as a string.
    return R"({"entries": [{"name": "a", "type": 1, "timestamp": "2024-01-01T00:00:00Z", )"
           R"("file": "a", "language": )" +
           language + "}]}";
}

TEST(ManifestTest, WritesLanguagesWith0xAndReadsTheToolsGrammarAndItsOlderNotation) {
    const auto written = nlohmann::json::parse(manifestToJson(sample()));
    EXPECT_EQ(written["entries"][0]["language"], "0x0407");
    struct Case {
        std::string field;
        std::uint32_t language;
        bool noted;  // the older notation, read with a note
    };
    // The same digits mean different things by JSON type: the number 1031 is 0x0407, but the
    // quoted 1031 is read as hexadecimal, 0x1031. A quoted 0 is the same in either base and earns
    // no note.
    const Case cases[] = {
        {"1031", 0x0407, false},  // a JSON number is the plain LANGID value
        {R"("0x0c07")", 0x0C07, false}, {R"("deu")", 0x0407, false}, {R"("de-AT")", 0x0C07, false},
        {R"("0")", 0, false},           {R"("0407")", 0x0407, true},  // as extract wrote it before
        {R"("0C07")", 0x0C07, true},    {R"("1031")", 0x1031, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        const Manifest manifest = manifestFromJson(withLanguage(c.field), "m.json");
        EXPECT_EQ(manifest.entries.at(0).language, c.language);
        EXPECT_EQ(manifest.notes.size(), c.noted ? 1u : 0u);
    }
    // The note shows how an older value that reads two ways was taken.
    const Manifest older = manifestFromJson(withLanguage(R"("1031")"), "m.json");
    ASSERT_EQ(older.notes.size(), 1u);
    EXPECT_NE(older.notes[0].find(R"("1031" as 0x1031, not as decimal 1031)"), std::string::npos)
        << older.notes[0];
    // 65536 is one more than 16 bits hold. Decimal 10000 would fit, so refusing it in quotes shows
    // that hexadecimal digits which are too large do not fall back to decimal.
    for (const char* refused : {"65536", R"("10000")", R"("0x10000")", R"("German")"}) {
        EXPECT_THROW(manifestFromJson(withLanguage(refused), "m.json"), ToolError) << refused;
    }
}

TEST(ManifestTest, AFaultNamesTheEntryAndTheKeyInTheToolsOwnWords) {
    // The text stops after a valid first entry and a comma; a case appends the faulty second one,
    // which the messages call entry 1 because they count from zero.
    const std::string entries = R"({"entries": [{"name": "a", "type": 1, "file": "a",
        "timestamp": "2024-01-01T00:00:00Z"}, )";
    // The name joins the message only when it could be read, so a name of 7 leaves just the index.
    // The second case also lacks a timestamp, yet the type is what gets reported.
    const std::pair<std::string, std::string> cases[] = {
        {entries + R"({"name": "sky", "type": 1, "file": "s"}]})",
         R"(m.json: entry 1 (sky): "timestamp" is missing)"},
        {entries + R"({"name": "sky", "type": "1", "file": "s"}]})",
         R"(m.json: entry 1 (sky): "type" must be a whole number from 0 to 4294967295)"},
        {entries + R"({"name": 7}]})", R"(m.json: entry 1: "name" must be text)"},
        {R"({"revision": -1, "entries": []})",
         R"(m.json: the header: "revision" must be a whole number from 0 to 4294967295)"},
        {"{", "m.json: not JSON: parse error at line 1, column 2"},
    };
    for (const auto& [text, message] : cases) {
        try {
            manifestFromJson(text, "m.json");
            ADD_FAILURE() << "accepted: " << text;
        } catch (const ToolError& error) {
            // Only the start is compared, which leaves room for further detail after it. The next
            // check keeps the JSON library's own exception prefix out of the text.
            EXPECT_EQ(std::string(error.what()).substr(0, message.size()), message);
            EXPECT_EQ(std::string(error.what()).find("json.exception"), std::string::npos);
        }
    }
}

TEST(ManifestTest, HeaderFieldsAreOptional) {
    const Manifest manifest = manifestFromJson(
        R"({"entries": [{"name": "a", "type": 1, "timestamp": "2024-01-01T00:00:00Z",
            "file": "a.bin"}]})",
        "m.json");
    EXPECT_EQ(manifest.revision, 0u);
    ASSERT_EQ(manifest.entries.size(), 1u);
    EXPECT_EQ(manifest.entries[0].language, 0u);
    EXPECT_EQ(manifest.entries[0].compression, 0u);
}

TEST(ManifestTest, WhatItCannotRepresentIsRefused) {
    const std::string entry =
        R"("name": "a", "type": 1, "timestamp": "2024-01-01T00:00:00Z", "file": "a")";
    // Among the numbers, 4294967296 is 2^32, one past the largest revision; -1 and 1.5 are not
    // whole numbers from 0 up. The name %4 is an escape cut short after one digit.
    const std::string malformed[] = {
        "not json",
        "{}",
        R"({"entries": {}})",
        R"({"entries": [{"type": 1, "timestamp": "2024-01-01T00:00:00Z", "file": "a"}]})",
        R"({"entries": [{)" + entry + R"(, "compression": -1}]})",
        R"({"revision": 4294967296, "entries": []})",
        R"({"entries": [{"name": "%4", "type": 1, "timestamp": "2024-01-01T00:00:00Z",
            "file": "a"}]})",
        R"({"entries": [{"name": "a", "type": 1.5, "timestamp": "2024-01-01T00:00:00Z",
            "file": "a"}]})",
        R"({"entries": [{"name": "a", "type": 1, "timestamp": "yesterday", "file": "a"}]})",
        R"({"entries": [{"name": "a", "type": 1, "timestamp": "2024-01-01T00:00:00Z"}]})",
    };
    for (const std::string& text : malformed) {
        EXPECT_THROW(manifestFromJson(text, "m.json"), ToolError) << text;
    }
}

}  // namespace
}  // namespace tl2arc
