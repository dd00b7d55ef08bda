// Entry names as text and as file names: any 16 bytes survive the text form,
// and no name becomes a path that leaves its folder or names a device.
#include "name_text.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace tl2arc {
namespace {

using namespace std::string_literals;

TEST(NameTextTest, EveryByteSurvivesTheTextForm) {
    struct Case {
        std::string bytes;
        std::string text;
    };
    const Case cases[] = {
        {"textures01", "textures01"},
        {"a b", "a%20b"},
        {"100%", "100%25"},
        {"\x01\x7F\x80\xFF", "%01%7F%80%FF"},
        {"a\0b"s, "a%00b"},
        {"sixteen-chars-ab", "sixteen-chars-ab"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(nameToText(c.bytes), c.text);
        EXPECT_EQ(nameFromText(c.text), c.bytes) << c.text;
    }
    std::string all;
    for (int byte = 1; byte < 256; byte += 17) all += static_cast<char>(byte);
    EXPECT_EQ(nameFromText(nameToText(all)), all);
    // Lower-case escapes are read too; zero padding at the end is no part of a name.
    EXPECT_EQ(nameFromText("%ff%00%00"), "\xFF");
}

TEST(NameTextTest, MalformedOrLongTextIsRefused) {
    for (const char* text : {"%", "a%4", "%G0", "%4x", "seventeen-chars-a",
                             "%41%41%41%41%41%41%41"
                             "%41%41%41%41%41%41"
                             "%41%41%41%41"}) {
        EXPECT_FALSE(nameFromText(text)) << text;
    }
    EXPECT_TRUE(nameFromText("sixteen-chars-ab%00"));
}

TEST(NameTextTest, FileNamesAreSafeAndKeepEntriesApart) {
    const std::vector<std::string> hazards = {
        "a/b",  "a\\b", "..",   ".",        ".hidden", "c:x", "CON", "con.txt",
        "Com1", "LPT9", "nul ", "a*?\"<>|", "\n\t",    "",    "%",   "conin$"};
    std::set<std::string> seen;
    for (const std::string& name : hazards) {
        const std::string file = entryFileName(name, 1, 0x0407);
        SCOPED_TRACE(file);
        EXPECT_EQ(file.find_first_of("/\\:*?\"<>|"), std::string::npos);
        EXPECT_NE(file.front(), '.');
        for (const char c : file) EXPECT_GE(static_cast<unsigned char>(c), 0x20);
        const std::string stem = file.substr(0, file.find('.'));
        for (const char* device : {"CON", "con", "Com1", "LPT9", "nul ", "conin$"}) {
            EXPECT_NE(stem, device);
        }
        EXPECT_TRUE(file.ends_with(".1.0407"));
        EXPECT_TRUE(seen.insert(file).second) << "two names, one file";
    }
    EXPECT_EQ(entryFileName("textures01", 4096, 0x0C07), "textures01.4096.0C07");
    EXPECT_EQ(entryFileName("COM10", 1, 0), "COM10.1.0000");  // no device
    EXPECT_NE(entryFileName("a/b", 1, 0), entryFileName("a%2Fb", 1, 0));
}

}  // namespace
}  // namespace tl2arc
