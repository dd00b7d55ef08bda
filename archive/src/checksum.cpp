/*
 * Computes CRC-32 from eight tables built at compile time, taking eight bytes per step and the
 * last seven or fewer singly. The running value is inverted on entry and again on return, so a
 * result passed back in as crc continues over the next piece.
 */
#include "checksum.h"

#include <array>

namespace tl2 {
namespace {

// tables[0] is the byte-at-a-time table; tables[k][i] is the checksum of byte
// i followed by k zero bytes, so that eight bytes go in one step.
using Tables = std::array<std::array<std::uint32_t, 256>, 8>;

constexpr Tables makeTables() {
    Tables tables{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t value = i;
        for (int bit = 0; bit < 8; ++bit) {
            value = (value & 1) != 0 ? 0xEDB88320u ^ (value >> 1) : value >> 1;
        }
        tables[0][i] = value;
    }
    for (std::size_t k = 1; k < tables.size(); ++k) {
        for (std::uint32_t i = 0; i < 256; ++i) {
            const std::uint32_t before = tables[k - 1][i];
            // One ordinary byte step with a zero byte takes the entry from k - 1 trailing zeros to
            // k.
            tables[k][i] = tables[0][before & 0xFFu] ^ (before >> 8);
        }
    }
    return tables;
}

constexpr Tables tables = makeTables();

std::uint32_t byteAt(std::uint32_t word, int shift) {
    return (word >> shift) & 0xFFu;
}

}  // namespace

std::uint32_t crc32(const void* data, std::size_t size, std::uint32_t crc) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    crc = ~crc;
    for (; size >= 8; size -= 8, bytes += 8) {
        // bytes[3] is widened first, since a value of 128 or more shifted by 24 would not fit a
        // signed int.
        const std::uint32_t low =
            crc ^ (bytes[0] | bytes[1] << 8 | bytes[2] << 16 | std::uint32_t{bytes[3]} << 24);
        const std::uint32_t high =
            bytes[4] | bytes[5] << 8 | bytes[6] << 16 | std::uint32_t{bytes[7]} << 24;
        // The first byte has seven more behind it, hence tables[7]; the last has none, hence
        // tables[0].
        crc = tables[7][byteAt(low, 0)] ^ tables[6][byteAt(low, 8)] ^ tables[5][byteAt(low, 16)] ^
              tables[4][byteAt(low, 24)] ^ tables[3][byteAt(high, 0)] ^
              tables[2][byteAt(high, 8)] ^ tables[1][byteAt(high, 16)] ^
              tables[0][byteAt(high, 24)];
    }
    for (; size > 0; --size, ++bytes) {
        crc = tables[0][(crc ^ *bytes) & 0xFFu] ^ (crc >> 8);
    }
    return ~crc;
}

}  // namespace tl2
