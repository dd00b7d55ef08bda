// The file layout: where every field lies, how texts and languages are
// stored, and the index order.
#include "format/format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace tl2 {
namespace {

// Shows the bytes from from up to but not including to, two digits each, in the order they are
// stored. A little-endian number therefore reads backwards byte by byte: 0x11223344 appears as
// 44332211.
template <std::size_t N>
std::string hex(const std::array<unsigned char, N>& bytes, std::size_t from, std::size_t to) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = from; i < to; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0xF];
    }
    return text;
}

// The numbers are chosen so that a swapped byte order or a shifted field changes the text
// compared. The expected strings are written out by hand, so an error made alike in encodeHeader
// and decodeHeader cannot cancel itself out.
TEST(HeaderCodec, PutsEveryFieldAtItsOffsetLittleEndian) {
    ArchiveHeader header = newArchiveHeader(0x0102030405060708ull);
    header.revision = 0x11223344;
    header.flags = 0x55667788;
    header.indexOffset = 0x0000000A'0000000Bull;
    header.applicationID = toTextField("GameID");
    header.baseRevision = 0x99AABBCC;
    header.reserved = 0xDDEEFF00;

    const HeaderBytes bytes = encodeHeader(header);

    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 16), "binary.archive00");
    EXPECT_EQ(hex(bytes, 16, 20), "44332211");
    EXPECT_EQ(hex(bytes, 20, 24), "88776655");
    EXPECT_EQ(hex(bytes, 24, 32), "0b0000000a000000");  // low 32 bits first
    // Six characters and ten zero bytes fill the 16-byte field.
    EXPECT_EQ(hex(bytes, 32, 48), "47616d65494400000000000000000000");
    EXPECT_EQ(hex(bytes, 48, 52), "ccbbaa99");
    EXPECT_EQ(hex(bytes, 52, 56), "00ffeedd");
    EXPECT_EQ(hex(bytes, 56, 64), "0807060504030201");
    // Decoding must give back each field, including the reserved one, which is carried along and
    // not cleared.
    EXPECT_EQ(decodeHeader(bytes.data()), header);
}

TEST(HeaderCodec, NewArchiveHeaderIsMagicIndexAt64AndCreationTime) {
    const HeaderBytes bytes = encodeHeader(newArchiveHeader(0x01DB'1234'5678'9ABCull));

    EXPECT_TRUE(hasArchiveMagic(bytes));
    // Offset 64 is 0x40 in the lowest byte. It is the first byte after the creation time at 56 to
    // 63, so the index of a new archive follows its header directly.
    EXPECT_EQ(hex(bytes, 16, 56),
              "0000000000000000"                                    // revision, flags
              "4000000000000000"                                    // indexOffset 64
              "000000000000000000000000000000000000000000000000");  // id, base, reserved
    EXPECT_EQ(hex(bytes, 56, 64), "bc9a78563412db01");
}

TEST(HeaderCodec, MagicMustMatchInEveryByte) {
    const HeaderBytes good = encodeHeader(newArchiveHeader(0));
    EXPECT_TRUE(hasArchiveMagic(good));
    for (std::size_t i = 0; i < 16; ++i) {
        HeaderBytes damaged = good;
        // Flipping one bit in one byte at a time shows that no position is left out of the
        // comparison, the two digits at the end included.
        damaged[i] ^= 0x01;
        EXPECT_FALSE(hasArchiveMagic(damaged)) << "byte " << i;
    }
}

TEST(RecordCodec, PutsEveryFieldAtItsOffsetLittleEndian) {
    IndexRecord record;
    // All 16 bytes are in use, so no terminator separates the name from the type that starts at
    // byte 16.
    record.name = toTextField("0123456789abcdef");
    record.type = 0x01020304;
    record.size = 0x05060708;
    record.dataOffset = 0x1122334455667788ull;
    record.encryption = toTextField("crypt");
    record.timestamp = 0x99AABBCCDDEEFF00ull;
    record.compression = 7;
    record.languageKey = 0xABCD01C1;  // high bits of a foreign record survive the codec

    RecordBytes bytes;
    encodeRecord(record, bytes.data());

    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 16), "0123456789abcdef");
    EXPECT_EQ(hex(bytes, 16, 20), "04030201");
    EXPECT_EQ(hex(bytes, 20, 24), "08070605");
    EXPECT_EQ(hex(bytes, 24, 32), "8877665544332211");
    EXPECT_EQ(hex(bytes, 32, 48), "63727970740000000000000000000000");
    EXPECT_EQ(hex(bytes, 48, 56), "00ffeeddccbbaa99");
    EXPECT_EQ(hex(bytes, 56, 60), "07000000");
    EXPECT_EQ(hex(bytes, 60, 64), "c101cdab");
    EXPECT_EQ(decodeRecord(bytes.data()), record);
}

// Compares the bulk functions with the single-record ones. The fields vary with i, so a record
// written to the wrong place or a field taken from its neighbour shows up.
TEST(RecordCodec, ManyRecordsAtOnceLieAsOneAtATimeWouldPutThem) {
    std::vector<IndexRecord> records(3);
    for (std::size_t i = 0; i < records.size(); ++i) {
        records[i].name = toTextField(("name" + std::to_string(i)).c_str());
        records[i].type = 0x01020304u * static_cast<std::uint32_t>(i + 1);
        records[i].size = static_cast<std::uint32_t>(1000 + i);
        records[i].dataOffset = 0x1122334455667788ull + i;
        records[i].encryption = toTextField("e");
        records[i].timestamp = 0x99AABBCCDDEEFF00ull >> i;
        records[i].compression = static_cast<std::uint32_t>(i);
        records[i].languageKey = 0xABCD01C1u + static_cast<std::uint32_t>(i);
    }
    std::vector<unsigned char> oneByOne(records.size() * recordSize);
    for (std::size_t i = 0; i < records.size(); ++i) {
        // Records lie back to back, recordSize bytes apart.
        encodeRecord(records[i], oneByOne.data() + i * recordSize);
    }
    std::vector<unsigned char> atOnce(records.size() * recordSize);
    encodeRecords(records, atOnce.data());
    EXPECT_EQ(atOnce, oneByOne);

    std::vector<IndexRecord> decoded(records.size());
    // Decodes the bytes made one record at a time, so this check does not depend on encodeRecords
    // being right.
    decodeRecords(oneByOne.data(), decoded);
    EXPECT_EQ(decoded, records);
}

TEST(TextField, StoresUpTo16CharactersZeroFilledWithoutTerminatorWhenFull) {
    struct Case {
        const char* text;
        // Compared over the whole field, so that anything but zeros behind a short text is
        // noticed.
        std::string stored;  // all 16 bytes
        std::string read;
    };
    const Case cases[] = {
        {"", std::string(16, '\0'), ""},
        {"abc", std::string("abc") + std::string(13, '\0'), "abc"},
        {"exactly16chars!!", "exactly16chars!!", "exactly16chars!!"},
        {"twenty characters!!!", "twenty character", "twenty character"},
    };
    for (const Case& c : cases) {
        const TextField field = toTextField(c.text);
        EXPECT_EQ(std::string(field.begin(), field.end()), c.stored) << c.text;
        // A full field has no zero byte to stop at, so reading must end after 16 characters by
        // itself.
        EXPECT_EQ(fromTextField(field), c.read) << c.text;
    }
}

TEST(TextField, NamesAgreeingInTheirFirst16CharactersAreTheSameName) {
    IndexRecord a = {};
    IndexRecord b = {};
    a.name = toTextField("a_very_long_name_one");
    b.name = toTextField("a_very_long_name_two");
    // Both names are cut to "a_very_long_name", so they cannot exist side by side under one type
    // and language.
    EXPECT_EQ(compareRecords(a, b, LanguageMaskExact), 0);

    a.name = toTextField("abc");
    b.name = toTextField("abcd");
    // The zero that fills the field after "abc" is lower than the 'd' in the same place, so a name
    // sorts before its longer forms.
    EXPECT_LT(compareRecords(a, b, LanguageMaskExact), 0);
}

// Worked for 0x0407: shifted left by six it is 0x101C0, of which 16 bits keep 0x01C0, and the bit
// pushed out at the top returns as 1, giving 0x01C1. The primary language, the low ten bits of the
// identifier, so becomes the high part of the key and the sublanguage its low six bits. Keys of
// one primary language are therefore neighbours in the index.
TEST(LanguageKey, RotatesTheLanguageIdentifierLeftBySixWithin16Bits) {
    struct Case {
        std::uint32_t language;
        std::uint32_t key;
    };
    const Case cases[] = {
        {0x0407, 0x01C1},                     // German, Germany
        {0x0807, 0x01C2},                     // German, Switzerland
        {0x0C07, 0x01C3},                     // German, Austria
        {0x0409, 0x0241},                     // English, United States
        {0x0000, 0x0000},                     // neutral
        {0xFFFF, 0xFFFF}, {0x10407, 0x01C1},  // bits above 15 are dropped
    };
    for (const Case& c : cases) {
        EXPECT_EQ(toLanguageKey(c.language), c.key) << std::hex << c.language;
    }
}

TEST(LanguageKey, FromLanguageKeyUndoesToLanguageKeyForEvery16BitValue) {
    // The counter is wider than 16 bits, since a 16-bit one would wrap to 0 and never end the
    // loop. ASSERT stops at the first mismatch and spares a message for each further value.
    for (std::uint32_t language = 0; language <= 0xFFFF; ++language) {
        ASSERT_EQ(fromLanguageKey(toLanguageKey(language)), language);
    }
}

// The type is compared as it is stored, lowest byte first: 256 is 00 01 00 00 and 1 is 01 00 00
// 00, so 256 comes first. Sorting types as plain numbers would give another index order.
TEST(CompareRecords, OrdersByNameAndTypeBytesThenMaskedKey) {
    const auto record = [](const char* name, std::uint32_t type, std::uint32_t key) {
        IndexRecord r;
        r.name = toTextField(name);
        r.type = type;
        r.languageKey = key;
        return r;
    };
    struct Case {
        const char* what;
        IndexRecord a;
        IndexRecord b;
        std::uint32_t mask;
        // The exact result, not just its sign. A difference in name or type gives -1 or 1, while a
        // difference in language gives the masked keys subtracted: 0x0241 - 0x01C1 = 0x80. Under
        // the primary mask 0x01C1 and 0x01C2 both come down to 0x01C0, hence 0.
        std::int32_t expected;
    };
    const Case cases[] = {
        {"type 256 sorts before type 1", record("x", 256, 0), record("x", 1, 0), LanguageMaskExact,
         -1},
        {"the name decides before the type", record("a", 1, 0), record("b", 0, 0),
         LanguageMaskExact, -1},
        {"names compare as unsigned bytes", record("\x80", 0, 0), record("z", 0, 0),
         LanguageMaskExact, 1},
        {"an earlier byte decides before a later one", record("ab", 0, 0), record("ba", 0, 0),
         LanguageMaskExact, -1},
        {"bytes 8 to 15 decide when 0 to 7 agree", record("abcdefghij", 0, 0),
         record("abcdefghik", 0, 0), LanguageMaskExact, -1},
        {"bytes 0 to 7 decide before 8 to 15", record("abcdefghZ", 0, 0), record("abcdefgiA", 0, 0),
         LanguageMaskExact, -1},
        {"the last name byte counts", record("abcdefghijklmno\xff", 0, 0),
         record("abcdefghijklmno\x01", 0, 0), LanguageMaskExact, 1},
        {"the type decides before the language", record("x", 2, 0), record("x", 1, 0xFFFF),
         LanguageMaskExact, 1},
        {"0x0407 before 0x0807 under the exact mask", record("x", 1, 0x01C1),
         record("x", 1, 0x01C2), LanguageMaskExact, -1},
        {"the key difference itself", record("x", 1, 0x0241), record("x", 1, 0x01C1),
         LanguageMaskExact, 0x80},
        {"sublanguages equal under the primary mask", record("x", 1, 0x01C1),
         record("x", 1, 0x01C2), LanguageMaskPrimary, 0},
        {"primary languages differ under the primary mask", record("x", 1, 0x0241),
         record("x", 1, 0x01C1), LanguageMaskPrimary, 0x80},
        {"any language matches under the any mask", record("x", 1, 0x0241), record("x", 1, 0x01C1),
         LanguageMaskAny, 0},
        {"bits above the mask take no part", record("x", 1, 0x000101C1), record("x", 1, 0x01C1),
         LanguageMaskExact, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(compareRecords(c.a, c.b, c.mask), c.expected) << c.what;
    }
}

// A result of 0 means the same place in the index order, not equal records: the two differ in
// size, offset, timestamp, compression and encryption.
TEST(CompareRecords, IgnoresTheFieldsOutsideNameTypeAndKey) {
    IndexRecord a;
    a.name = toTextField("same");
    IndexRecord b = a;
    b.size = 99;
    b.dataOffset = 1234;
    b.timestamp = 5;
    b.compression = 3;
    b.encryption = toTextField("x");
    EXPECT_EQ(compareRecords(a, b, LanguageMaskExact), 0);
}

}  // namespace
}  // namespace tl2
