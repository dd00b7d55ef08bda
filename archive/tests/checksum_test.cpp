// The journal's checksum: the same value whether the bytes come at once or
// in pieces of any length, and another one when any byte differs.
#include "journal/checksum.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace tl2::test {
namespace {

std::vector<unsigned char> sampleBytes() {
    std::vector<unsigned char> bytes(1000);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        bytes[i] = static_cast<unsigned char>(i * 131 + i / 7);
    }
    return bytes;
}

TEST(ChecksumTest, PiecesGiveTheValueOfTheWhole) {
    const std::vector<unsigned char> bytes = sampleBytes();
    const std::uint64_t whole = checksumOf(bytes.data(), bytes.size());
    for (const std::size_t cut : {0u, 1u, 3u, 64u, 240u, 500u, 999u, 1000u}) {
        Checksum pieces;
        pieces.add(bytes.data(), cut);
        pieces.add(bytes.data() + cut, bytes.size() - cut);
        EXPECT_EQ(pieces.value(), whole) << "cut at " << cut;
    }
}

TEST(ChecksumTest, AnyChangedByteChangesIt) {
    std::vector<unsigned char> bytes = sampleBytes();
    const std::uint64_t whole = checksumOf(bytes.data(), bytes.size());
    for (const std::size_t at : {0u, 1u, 63u, 500u, 999u}) {
        bytes[at] ^= 1;
        EXPECT_NE(checksumOf(bytes.data(), bytes.size()), whole) << "byte " << at;
        bytes[at] ^= 1;
    }
}

}  // namespace
}  // namespace tl2::test
