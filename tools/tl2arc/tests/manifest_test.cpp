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

// One manifest at the edges of what the fields hold: flags with the top bit set, an application ID
// with a byte that is not UTF-8, and entries with the largest type, language and timestamp as well
// as zeros.
Manifest sample() {
    Manifest manifest;
    manifest.revision = 12;
    manifest.flags = 0x80000001u;
    manifest.applicationID = "TL2\xFF\x01";
    manifest.baseRevision = 11;
    // \xC3\x28 is a broken UTF-8 sequence, and the same name holds a newline, a quote, a backslash
    // and the escape character % itself. The s suffix keeps the NUL in "a\0b"; a plain literal
    // would end the name at "a".
    manifest.entries = {
        {"plain", 1, 0x0407, 0, 133'536'384'001'234'567ull, "plain.1.0407"},
        {"\xC3\x28\xFF%\n\"\\", 0xFFFFFFFFu, 0xFFFF, 7, 0, "odd.4294967295.FFFF"},
        {"a\0b"s, 256, 0, 0, UINT64_MAX, "a%00b.256.0000"},
    };
    return manifest;
}

TEST(ManifestTest, RoundTripsExactlyAsValidJson) {
    const std::string json = manifestToJson(sample());
    // Pure ASCII is valid UTF-8 whatever the names hold. Without the cast, a signed char of 0x80
    // or more would be negative and pass.
    for (const char c : json) EXPECT_LT(static_cast<unsigned char>(c), 0x80);
    EXPECT_TRUE(nlohmann::json::accept(json));
    EXPECT_EQ(manifestFromJson(json, "m.json"), sample());
}

TEST(ManifestTest, WritesLanguagesAsHexAndStillReadsTheOlderDecimalForm) {
    const auto written = nlohmann::json::parse(manifestToJson(sample()));
    EXPECT_EQ(written["entries"][0]["language"], "0407");
    // Members without their braces, so that a case can append one more.
    const std::string entry =
        R"("name": "a", "type": 1, "timestamp": "2024-01-01T00:00:00Z", "file": "a")";
    // 1031 as a JSON number is decimal and equals 0x0407.
    const Manifest older =
        manifestFromJson(R"({"entries": [{)" + entry + R"(, "language": 1031}]})", "m.json");
    EXPECT_EQ(older.entries[0].language, 0x0407u);
    const Manifest prefixed =
        manifestFromJson(R"({"entries": [{)" + entry + R"(, "language": "0x0c07"}]})", "m.json");
    EXPECT_EQ(prefixed.entries[0].language, 0x0C07u);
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
    // Complete by itself, so in the cases built on it the appended member is the reason for the
    // refusal.
    const std::string entry =
        R"("name": "a", "type": 1, "timestamp": "2024-01-01T00:00:00Z", "file": "a")";
    // The numbers lie just past their range: 65536 and the hexadecimal "10000" are both one more
    // than 16 bits hold, and 4294967296 is one more than 32 bits hold. "%4" is an escape cut
    // short.
    const std::string malformed[] = {
        "not json",
        "{}",
        R"({"entries": {}})",
        R"({"entries": [{"type": 1, "timestamp": "2024-01-01T00:00:00Z", "file": "a"}]})",
        R"({"entries": [{)" + entry + R"(, "language": 65536}]})",
        R"({"entries": [{)" + entry + R"(, "language": "10000"}]})",
        R"({"entries": [{)" + entry + R"(, "language": "German"}]})",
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
