// The checksum lines of patch.dat: what the tool writes is read back as it
// was, a line damaged in any field is refused, and the checksum of a file
// read in pieces is that of its bytes at once.
#include "checksum_line.h"

#include <gtest/gtest.h>
#include <tl2/test_support.h>
#include <xxhash.h>

#include <fstream>
#include <string>

#include "control_file_parser.h"
#include "file_checksum.h"

namespace tl2::patcher {
namespace {

const ChecksumLine introLine{"files\\video\\intro.bik", {50331648, 0x0f1e2d3c4b5a6978}};
const std::string introText =
    "//@tl2-checksum files\\video\\intro.bik 50331648 xxh3-64:0f1e2d3c4b5a6978";

TEST(ChecksumLineTest, ReadsBackWhatItWrites) {
    EXPECT_EQ(formatChecksumLine(introLine), introText);
    EXPECT_EQ(parseChecksumLine(introText), introLine);
    // The line end of either kind, and tabs, separate as elsewhere in the file.
    EXPECT_EQ(parseChecksumLine(
                  "//@tl2-checksum\tfiles\\video\\intro.bik  50331648 xxh3-64:0f1e2d3c4b5a6978\r"),
              introLine);
    EXPECT_EQ(parseChecksumLine(formatChecksumLine({"a.txt", {0, 0}})),
              (ChecksumLine{"a.txt", {0, 0}}));
    EXPECT_EQ(parseChecksumLine(formatChecksumLine({"a.txt", {UINT64_MAX, UINT64_MAX}})),
              (ChecksumLine{"a.txt", {UINT64_MAX, UINT64_MAX}}));
}

TEST(ChecksumLineTest, RefusesALineDamagedInAnyField) {
    const char* damaged[] = {
        "//@tl2-checksum",
        "//@tl2-checksum files\\video\\intro.bik 50331648",
        "//@tl2-checksum files\\video\\intro.bik 50331648 xxh3-64:0f1e2d3c4b5a6978 extra",
        "//@tl2-checksumX files\\video\\intro.bik 50331648 xxh3-64:0f1e2d3c4b5a6978",
        "//@tl2-checksum files\\..\\intro.bik 50331648 xxh3-64:0f1e2d3c4b5a6978",
        "//@tl2-checksum c:intro.bik 50331648 xxh3-64:0f1e2d3c4b5a6978",
        "//@tl2-checksum files\\video\\intro.bik 5033l648 xxh3-64:0f1e2d3c4b5a6978",
        "//@tl2-checksum files\\video\\intro.bik -50331648 xxh3-64:0f1e2d3c4b5a6978",
        "//@tl2-checksum files\\video\\intro.bik 050331648 xxh3-64:0f1e2d3c4b5a6978",
        "//@tl2-checksum files\\video\\intro.bik 18446744073709551616 xxh3-64:0f1e2d3c4b5a6978",
        "//@tl2-checksum files\\video\\intro.bik 50331648 xxh3-64:0f1e2d3c4b5a697",
        "//@tl2-checksum files\\video\\intro.bik 50331648 xxh3-64:0f1e2d3c4b5a69788",
        "//@tl2-checksum files\\video\\intro.bik 50331648 xxh3-64:0f1e2d3c4b5a697g",
        "//@tl2-checksum files\\video\\intro.bik 50331648 xxh3-64:0F1E2D3C4B5A6978",
        "//@tl2-checksum files\\video\\intro.bik 50331648 xxh3-65:0f1e2d3c4b5a6978",
        "//@tl2-checksum files\\video\\intro.bik 50331648 0f1e2d3c4b5a6978",
    };
    for (const char* line : damaged) {
        EXPECT_TRUE(isChecksumComment(line)) << line;
        EXPECT_FALSE(parseChecksumLine(line)) << line;
    }
}

TEST(ChecksumLineTest, TheParserKeepsTheMarkedCommentsWithTheirLines) {
    PatchControl control;
    ASSERT_TRUE(
        parseControlFile("// an author's comment\nVERSION: 2.0.2\n// @tl2-checksum x 1 "
                         "y\n" +
                             introText + "\r\nFILECOUNT: 0 " + introText + "\n",
                         control));
    ASSERT_EQ(control.checksumComments.size(), 2u);
    EXPECT_EQ(control.checksumComments[0].line, 4u);
    EXPECT_EQ(control.checksumComments[0].text, introText + "\r");
    EXPECT_EQ(control.checksumComments[1].line, 5u);
    EXPECT_EQ(control.checksumComments[1].text, introText);
}

TEST(FileChecksumTest, AFileReadInPiecesHasTheChecksumOfItsBytes) {
    const tl2::test::TempDir directory;
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{checksumPieceSize},
                                   std::size_t{2 * checksumPieceSize + 12345}}) {
        std::string bytes(size, '\0');
        for (std::size_t at = 0; at < size; ++at) bytes[at] = static_cast<char>(at * 7919 >> 3);
        const std::string path = directory.file("payload-" + std::to_string(size));
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<long>(size));

        int pieces = 0;
        const std::optional<FileChecksum> checksum =
            checksumOfFile(path.c_str(), [&] { ++pieces; });
        ASSERT_TRUE(checksum) << size;
        EXPECT_EQ(*checksum, (FileChecksum{size, XXH3_64bits(bytes.data(), size)})) << size;
        EXPECT_EQ(pieces, (size + checksumPieceSize - 1) / checksumPieceSize) << size;
    }
    EXPECT_EQ(checksumOfFile(directory.file("missing").c_str()), std::nullopt);
}

TEST(FileChecksumTest, AFileShorterThanAskedHasNone) {
    const tl2::test::TempDir directory;
    const std::string path = directory.file("short");
    std::ofstream(path, std::ios::binary) << "twelve bytes";
    const auto file =
        platform::File::open(path.c_str(), platform::Access::read, platform::Share::read,
                             platform::Disposition::openExisting);
    ASSERT_TRUE(file);
    EXPECT_TRUE(checksumOfBytes(*file, 12));
    EXPECT_FALSE(checksumOfBytes(*file, 13));
}

}  // namespace
}  // namespace tl2::patcher
