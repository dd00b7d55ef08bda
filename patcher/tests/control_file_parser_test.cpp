#include "control_file_parser.h"

#include <gtest/gtest.h>

#include <string>

namespace tl2::patcher {
namespace {

using namespace std::string_literals;

PatchControl parsed(std::string_view text, bool expectValid = true) {
    PatchControl control;
    EXPECT_EQ(parseControlFile(text, control), expectValid) << text;
    return control;
}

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

struct ValidityCase {
    const char* what;
    std::string text;
    bool valid;
};

TEST(ControlFileParser, AcceptsOrRefusesWholeFiles) {
    const std::string name259(259, 'n');
    const std::string name260(260, 'n');
    const std::string path259 = std::string(250, 'd') + "\\" + std::string(8, 'f');
    const std::string path260 = path259 + "x";
    const ValidityCase cases[] = {
        {"an empty text (the version is required by the loader)", "", true},
        {"keywords in any letter case", "version: 1\nFileCount: 1\nfile:0\nsource:a\ndEsT:b\n",
         true},
        {"a word that is no keyword", "VERSION: 1\nVERSIONS: 2\n", false},
        {"a keyword without its colon", "VERSION 1\n", false},
        {"a second word on a NAME: line", "REGISTRYCOUNT: 1\nNAME: two words\n", false},
        {"a comment at the end without a line feed", "VERSION: 1 // trailing", true},
        {"a NUL byte ends the text", "VERSION: 1\n\0garbage that is no keyword"s, true},

        {"a first FILE: number of 1 leaves entry 0 empty",
         "FILECOUNT: 2\nFILE: 1\nSOURCE: a\nDEST: b\n", true},
        {"FILE: 0 twice continues one entry",
         "FILECOUNT: 1\nFILE: 0\nSOURCE: a\nFILE: 0\nDEST: b\n", true},
        {"FILE: skipping ahead", "FILECOUNT: 3\nFILE: 0\nSOURCE: a\nDEST: b\nFILE: 2\n", false},
        {"FILE: going back", "FILECOUNT: 1\nFILE: 1\nFILE: 0\nSOURCE: a\nDEST: b\n", false},
        {"REGISTRY: skipping ahead", "REGISTRYCOUNT: 3\nREGISTRY: 2\n", false},
        {"FILE: numbers are not compared with the count", "FILE: 1\n", true},
        {"fewer FILE: blocks than counted", "FILECOUNT: 2\nFILE: 0\nSOURCE: a\nDEST: b\n", false},
        {"more FILE: numbers than counted", "FILECOUNT: 1\nFILE: 0\nSOURCE: a\nDEST: b\nFILE: 1\n",
         false},
        {"fewer REGISTRY: blocks than counted", "REGISTRYCOUNT: 2\nREGISTRY: 0\nNAME: a\n", true},
        {"SOURCE: before FILECOUNT:", "SOURCE: a\nFILECOUNT: 1\n", false},
        {"NAME: before REGISTRYCOUNT:", "NAME: a\nREGISTRYCOUNT: 1\n", false},
        {"PATCH: of an entry beyond the count", "FILECOUNT: 1\nFILE: 1\nPATCH: 1\n", false},
        {"PATH: of an entry beyond the count", "REGISTRYCOUNT: 1\nREGISTRY: 1\nPATH: 1\n", false},
        {"FILE: lines before FILECOUNT:", "FILE: 0\nFILE: 1\nFILECOUNT: 2\nSOURCE: a\nDEST: b\n",
         true},

        {"a second FILECOUNT:", "FILECOUNT: 1\nFILECOUNT: 1\n", false},
        {"a second FILECOUNT: after a count of 0",
         "FILECOUNT: 0\nFILECOUNT: 1\nSOURCE: a\nDEST: b\n", true},
        {"a second REGISTRYCOUNT:", "REGISTRYCOUNT: 2\nREGISTRYCOUNT: 0\n", false},
        {"a negative FILECOUNT:", "FILECOUNT: -1\n", false},
        {"a negative REGISTRYCOUNT:", "REGISTRYCOUNT: -5\n", false},
        {"the largest count a file can describe", "REGISTRYCOUNT: 16384\n", true},
        {"a count beyond what a file can describe", "REGISTRYCOUNT: 16385\n", false},
        {"a count beyond 32 bits, clamped", "FILECOUNT: 99999999999999999999\n", false},
        {"a count that wraps 32-bit sizes", "REGISTRYCOUNT: 8300000\n", false},

        {"PATCH: 7", "FILECOUNT: 1\nFILE: 0\nSOURCE: a\nDEST: b\nPATCH: 7\n", true},
        {"PATCH: followed by a word", "FILECOUNT: 1\nFILE: 0\nSOURCE: a\nDEST: b\nPATCH: yes\n",
         false},
        {"a sign without digits", "FILECOUNT: 1\nFILE: +\n", false},

        {"a NAME: of 259 bytes", "REGISTRYCOUNT: 1\nNAME: " + name259 + "\n", true},
        {"a NAME: of 260 bytes", "REGISTRYCOUNT: 1\nNAME: " + name260 + "\n", false},
        {"a VALUE: of 259 bytes", "REGISTRYCOUNT: 1\nVALUE: " + name259 + "\n", true},
        {"a VALUE: of 260 bytes", "REGISTRYCOUNT: 1\nVALUE: " + name260 + "\n", false},
        {"a SOURCE: of 259 bytes", "FILECOUNT: 1\nSOURCE: " + path259 + "\nDEST: b\n", true},
        {"a SOURCE: of 260 bytes", "FILECOUNT: 1\nSOURCE: " + path260 + "\nDEST: b\n", false},
        {"a DEST: of 259 bytes", "FILECOUNT: 1\nSOURCE: a\nDEST: " + path259 + "\n", true},
        {"a DEST: of 260 bytes", "FILECOUNT: 1\nSOURCE: a\nDEST: " + path260 + "\n", false},

        {"a SOURCE: that leaves the patch folder", "FILECOUNT: 1\nSOURCE: ..\\a\nDEST: b\n", false},
        {"a DEST: that leaves the installation folder",
         "FILECOUNT: 1\nSOURCE: a\nDEST: ..\\..\\b\n", false},
        {"an absolute DEST:", "FILECOUNT: 1\nSOURCE: a\nDEST: c:\\windows\\b.dll\n", false},
        {"a DEST: naming a device", "FILECOUNT: 1\nSOURCE: a\nDEST: con.txt\n", false},
        {"a path ending before a byte above 0x7F", "FILECOUNT: 1\nSOURCE: caf\xE9.txt\nDEST: b\n",
         false},

        {"an entry with a source and no destination", "FILECOUNT: 1\nSOURCE: a\n", false},
        {"an entry with a destination and no source", "FILECOUNT: 1\nDEST: b\n", false},
        {"an entry with neither", "FILECOUNT: 1\nFILE: 0\n", true},
    };
    for (const ValidityCase& c : cases) {
        PatchControl control;
        EXPECT_EQ(parseControlFile(c.text, control), c.valid) << c.what;
    }
}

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
    EXPECT_EQ(control.title, "FILECOUNT: 5");
    EXPECT_EQ(control.fileCount(), 0);
}

TEST(ControlFileParser, TakesValuesFromTheNextLineOrRightBehindTheColon) {
    const PatchControl control =
        parsed("VERSION:\n\n   2.0.2\nFILECOUNT:1\nFILE:0\nSOURCE:\r\na\nDEST:b");
    EXPECT_EQ(control.patchVersion, "2.0.2");
    EXPECT_EQ(control.files[0].source, "a");
    EXPECT_EQ(control.files[0].destination, "b");
}

TEST(ControlFileParser, SeparatesAtEveryByteAbove0x7F) {
    const PatchControl control = parsed(
        "VERSION:\xE9"
        "2.0\xA0LANGUAGE:\xFC\xFC"
        "deu\xFF");
    EXPECT_EQ(control.patchVersion, "2.0");
    EXPECT_EQ(control.patchLanguage, "deu");
}

TEST(ControlFileParser, ARepeatedFieldTakesTheLastValueWhole) {
    const PatchControl control = parsed(
        "VERSION: 2.0.10\nVERSION: 2.1\n"
        "FILECOUNT: 1\nSOURCE: patch\\long\\world.dat\nSOURCE: w.dat\nDEST: x\n"
        "REGISTRYCOUNT: 1\nVALUE: 2.0.10\nVALUE: 2.1\n");
    EXPECT_EQ(control.patchVersion, "2.1");
    EXPECT_EQ(control.files[0].source, "w.dat");
    EXPECT_EQ(control.registryEntries[0].value, "2.1");
}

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

TEST(ControlFileParser, KeepsWhatWasFilledBeforeTheFault) {
    const PatchControl control =
        parsed("TITLE: Update\nVERSION: 2.0.2\nunknown\nLANGUAGE: deu\n", false);
    EXPECT_EQ(control.title, "Update");
    EXPECT_EQ(control.patchVersion, "2.0.2");
    EXPECT_EQ(control.patchLanguage, "");
}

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
