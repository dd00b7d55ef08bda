// The journal's checksum: the standard CRC-32 value, and the same result
// whether the bytes come at once or in pieces of any length.
#include "checksum.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tl2::test {
namespace {

// One bit at a time, straight from the polynomial.
std::uint32_t bitwiseCrc32(const unsigned char* bytes, std::size_t size) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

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

// Every length around the eight-byte steps, from every alignment.
TEST(ChecksumTest, AgreesWithTheBitwiseFormAtEveryLengthAndStart) {
    std::vector<unsigned char> bytes(80);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<unsigned char>(i * 167 + 13);
    }
    for (std::size_t start = 0; start < 8; ++start) {
        for (std::size_t size = 0; start + size <= bytes.size(); ++size) {
            ASSERT_EQ(crc32(bytes.data() + start, size), bitwiseCrc32(bytes.data() + start, size))
                << "start " << start << ", size " << size;
        }
    }
}

}  // namespace
}  // namespace tl2::test
