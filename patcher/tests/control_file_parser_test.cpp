/*
 * These tests feed control file texts to parseControlFile and check the PatchControl it fills,
 * without touching the disk. Most go through parsed(), which checks the verdict and hands back the
 * control for the field checks. The shared table covers which texts are accepted, while the tests
 * here cover what the accepted ones yield: where values begin and end, which entry they go to, and
 * what remains after a fault.
 */
#include "control_file_parser.h"

#include <gtest/gtest.h>

#include <string>

#include "control_file_cases.h"

namespace tl2::patcher {
namespace {

using namespace std::string_literals;

// The check is an EXPECT, so the control comes back even when the verdict is wrong or a refusal
// was expected; KeepsWhatWasFilledBeforeTheFault looks at such a partly filled control.
PatchControl parsed(std::string_view text, bool expectValid = true) {
    PatchControl control;
    EXPECT_EQ(parseControlFile(text, control), expectValid) << text;
    return control;
}

// Lines end in CR LF throughout. For the other fields the CR separates and is dropped, but a title
// runs up to the line feed.
TEST(ControlFileParser, ReadsAFullPatchDescription) {
    const PatchControl control = parsed(
        "// update 2.0.2\r\n"
        "LANGUAGE: deu\r\n"
        "VERSION: 2.0.2\r\n"
        "TITLE: Tolmaren 2 Gold Edition - Update 2.0.2\r\n"
        "FILECOUNT: 2\r\n"
        "REGISTRYCOUNT: 1\r\n"
        "FILE: 0\r\n"
        "SOURCE: readme.txt\r\n"
        "DEST: readme.txt\r\n"
        "PATCH: 0\r\n"
        "FILE: 1\r\n"
        "SOURCE: patch\\world.dat\r\n"
        "DEST: data\\world.dat\r\n"
        "PATCH: 1\r\n"
        "REGISTRY: 0\r\n"
        "NAME: Version\r\n"
        "VALUE: 2.0.2\r\n"
        "PATH: 0\r\n");
    EXPECT_EQ(control.patchLanguage, "deu");
    EXPECT_EQ(control.patchVersion, "2.0.2");
    EXPECT_EQ(control.title, "Tolmaren 2 Gold Edition - Update 2.0.2\r");  // a title keeps its CR
    ASSERT_EQ(control.fileCount(), 2);
    EXPECT_EQ(control.files[0].source, "readme.txt");
    EXPECT_EQ(control.files[0].destination, "readme.txt");
    EXPECT_FALSE(control.files[0].isPatch);
    EXPECT_EQ(control.files[1].source, "patch\\world.dat");
    EXPECT_EQ(control.files[1].destination, "data\\world.dat");
    EXPECT_TRUE(control.files[1].isPatch);
    ASSERT_EQ(control.registryCount(), 1);
    EXPECT_EQ(control.registryEntries[0].name, "Version");
    EXPECT_EQ(control.registryEntries[0].value, "2.0.2");
    EXPECT_FALSE(control.registryEntries[0].isPath);
}

// The table gives just the verdict, so a fresh control per row is enough and its fields are not
// looked at.
TEST(ControlFileParser, AcceptsOrRefusesWholeFiles) {
    for (const ValidityCase& c : controlFileValidityCases()) {
        PatchControl control;
        EXPECT_EQ(parseControlFile(c.text, control), c.valid) << c.what;
    }
}

// These three fields are cut and the file stays valid: 60 digits leave 50, 120 letters leave 100,
// "deutsch" leaves "deu". Names, values and paths that are too long make the file refused instead.
TEST(ControlFileParser, CutsTokensAndTitleToTheirFields) {
    const PatchControl control = parsed("LANGUAGE: deutsch\nVERSION: " + std::string(60, '9') +
                                        "\nTITLE: " + std::string(120, 't') + "\n");
    EXPECT_EQ(control.patchLanguage, "deu");
    EXPECT_EQ(control.patchVersion, std::string(50, '9'));
    EXPECT_EQ(control.title, std::string(100, 't'));
}

TEST(ControlFileParser, TakesATitleLineAsItIs) {
    // Blanks, separators and keywords inside a title are the title's.
    EXPECT_EQ(parsed("TITLE:   Update 2.0.2 // VERSION: 9 \t\nVERSION: 1").title,
              "Update 2.0.2 // VERSION: 9 \t");
    // A keyword alone on its line takes the next line whole, unparsed.
    const PatchControl control = parsed("TITLE:\r\nFILECOUNT: 5\nVERSION: 1\n");
    // The count line was swallowed as the title, so no count was ever read and the file has no
    // entries.
    EXPECT_EQ(control.title, "FILECOUNT: 5");
    EXPECT_EQ(control.fileCount(), 0);
}

// Blank lines, leading blanks and a CR are skipped before a value, and the last value may end with
// the text instead of a line feed.
TEST(ControlFileParser, TakesValuesFromTheNextLineOrRightBehindTheColon) {
    const PatchControl control =
        parsed("VERSION:\n\n   2.0.2\nFILECOUNT:1\nFILE:0\nSOURCE:\r\na\nDEST:b");
    EXPECT_EQ(control.patchVersion, "2.0.2");
    EXPECT_EQ(control.files[0].source, "a");
    EXPECT_EQ(control.files[0].destination, "b");
}

TEST(ControlFileParser, SeparatesAtEveryByteAbove0x7F) {
    // The literals are split because a hex escape takes every hex digit that follows it: "\xE9"
    // joined to "2.0", or "\xFC" to "deu", would be read as one longer escape.
    const PatchControl control = parsed(
        "VERSION:\xE9"
        "2.0\xA0LANGUAGE:\xFC\xFC"
        "deu\xFF");
    EXPECT_EQ(control.patchVersion, "2.0");
    EXPECT_EQ(control.patchLanguage, "deu");
}

// Each second value is shorter than the first, so a leftover tail would show: "2.1" written over
// "2.0.10" must not end in ".10".
TEST(ControlFileParser, ARepeatedFieldTakesTheLastValueWhole) {
    const PatchControl control = parsed(
        "VERSION: 2.0.10\nVERSION: 2.1\n"
        "FILECOUNT: 1\nSOURCE: patch\\long\\world.dat\nSOURCE: w.dat\nDEST: x\n"
        "REGISTRYCOUNT: 1\nVALUE: 2.0.10\nVALUE: 2.1\n");
    EXPECT_EQ(control.patchVersion, "2.1");
    EXPECT_EQ(control.files[0].source, "w.dat");
    EXPECT_EQ(control.registryEntries[0].value, "2.1");
}

// Any number but 0 sets a flag, so 7, -1 and +1 do and 00 does not. Unlike VERSION:, a PATCH: with
// nothing behind it does not look on the next line, where it would meet the REGISTRY: keyword.
TEST(ControlFileParser, ReadsFlagsAsNumbers) {
    const PatchControl control = parsed(
        "FILECOUNT: 3\nREGISTRYCOUNT: 3\n"
        "FILE: 0\nSOURCE: a\nDEST: a\nPATCH: 7\n"
        "FILE: 1\nSOURCE: b\nDEST: b\nPATCH: -1\n"
        "FILE: 2\nSOURCE: c\nDEST: c\nPATCH:\n"  // nothing on the line: 0
        "REGISTRY: 0\nPATH: +1\nREGISTRY: 1\nPATH: 0\nREGISTRY: 2\nPATH: 00\n");
    EXPECT_TRUE(control.files[0].isPatch);
    EXPECT_TRUE(control.files[1].isPatch);
    EXPECT_FALSE(control.files[2].isPatch);
    EXPECT_TRUE(control.registryEntries[0].isPath);
    EXPECT_FALSE(control.registryEntries[1].isPath);
    EXPECT_FALSE(control.registryEntries[2].isPath);
}

// The file's FILE: 1 moves on from entry 0, which already holds a and b. No REGISTRY: line comes
// at all, so the name goes to entry 0 and entry 1 stays empty.
TEST(ControlFileParser, FieldsBeforeTheFirstEntryNumberBelongToEntryZero) {
    const PatchControl control = parsed(
        "FILECOUNT: 2\nREGISTRYCOUNT: 2\nSOURCE: a\nDEST: b\nNAME: n\nFILE: 1\nSOURCE: c\nDEST: "
        "d\n");
    EXPECT_EQ(control.files[0].source, "a");
    EXPECT_EQ(control.files[1].source, "c");
    EXPECT_EQ(control.registryEntries[0].name, "n");
    EXPECT_EQ(control.registryEntries[1].name, "");  // counted but never filled
    EXPECT_EQ(control.registryEntries[1].value, "");
}

// Parsing stops at the unknown word: the two fields before it stay, and the LANGUAGE: line behind
// it is never taken. The loader depends on this to show a title from a corrupt file.
TEST(ControlFileParser, KeepsWhatWasFilledBeforeTheFault) {
    const PatchControl control =
        parsed("TITLE: Update\nVERSION: 2.0.2\nunknown\nLANGUAGE: deu\n", false);
    EXPECT_EQ(control.title, "Update");
    EXPECT_EQ(control.patchVersion, "2.0.2");
    EXPECT_EQ(control.patchLanguage, "");
}

// The control is filled with stale values beforehand; neither the version nor the three files may
// survive a parse that does not mention them.
TEST(ControlFileParser, StartsFromAnEmptyControl) {
    PatchControl control;
    control.patchVersion = "9.9";
    control.files.resize(3);
    ASSERT_TRUE(parseControlFile("LANGUAGE: deu\n", control));
    EXPECT_EQ(control.patchVersion, "");
    EXPECT_EQ(control.fileCount(), 0);
}

}  // namespace
}  // namespace tl2::patcher
