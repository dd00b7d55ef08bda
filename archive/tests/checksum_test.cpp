// The side file's checksum: the standard CRC-32 value, and the same result
// whether the bytes come at once or in pieces of any length.
#include "checksum.h"

#include <gtest/gtest.h>

#include <string>

namespace tl2::test {
namespace {

TEST(ChecksumTest, GivesTheStandardValueAtOnceAndInPieces) {
    EXPECT_EQ(crc32("123456789", 9), 0xCBF43926u);
    EXPECT_EQ(crc32("", 0), 0u);
    std::string bytes;
    for (int i = 0; i < 1000; ++i) bytes.push_back(static_cast<char>(i * 131 + i / 7));
    const std::uint32_t whole = crc32(bytes.data(), bytes.size());
    for (const std::size_t cut : {1u, 3u, 7u, 8u, 9u, 500u, 999u}) {
        const std::uint32_t first = crc32(bytes.data(), cut);
        EXPECT_EQ(crc32(bytes.data() + cut, bytes.size() - cut, first), whole) << "cut at " << cut;
    }
}

}  // namespace
}  // namespace tl2::test
