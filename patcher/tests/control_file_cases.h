// Whole control files that the parser accepts or refuses, each with what it
// shows; the archive tool's check of patch folders runs the same table.
#pragma once

#include <string>
#include <vector>

namespace tl2::patcher {

// One row of the table; a row is independent of the others, as each text is parsed as a whole
// file.
struct ValidityCase {
    // Printed when the row fails, so it should tell the row apart from its neighbours.
    const char* what;
    // A std::string and not a char pointer, because one text holds a NUL byte in its middle and
    // the bytes behind it must reach the parser.
    std::string text;
    bool valid;
};

// Builds the table anew on each call, as several texts are put together at run time. The function
// is inline so that more than one source file can include this header. The s suffix on the NUL row
// needs the literals namespace: it keeps the literal's full length, where a conversion from a
// plain literal would stop at the NUL and the row would prove nothing.
inline std::vector<ValidityCase> controlFileValidityCases() {
    using namespace std::string_literals;
    // Names and values are accepted up to 259 bytes and refused from 260; they are not cut.
    const std::string name259(259, 'n');
    const std::string name260(260, 'n');
    // 250 + 1 + 8 = 259 bytes, the longest path accepted; the extra "x" below makes 260, the
    // shortest refused for its length.
    const std::string path259 = std::string(250, 'd') + "\\" + std::string(8, 'f');
    const std::string path260 = path259 + "x";
    // Block numbers start from entry 0 and may repeat or rise by one: FILE: 1 as the first number
    // is accepted, 0 then 2 is refused, and so is 1 then 0. With FILECOUNT: 2 the blocks must
    // reach FILE: 1, whereas missing REGISTRY: blocks are accepted. A field needs its count first,
    // but a FILE: line does not. A count may be given again after 0, not after 1. Keep the rows on
    // either side of a limit together, such as 16384 and 16385, since the pair is what fixes the
    // limit.
    return {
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
}

}  // namespace tl2::patcher
