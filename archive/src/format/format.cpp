/*
 * Converts headers and index records between their structures and the 64 bytes each takes in the
 * file. The field tables drive the single conversions: encodeFields and decodeFields walk a table,
 * and the putField or getField overload for a member's type moves its bytes, with integers
 * little-endian on any host. Spans of records take a plain copy where the memory layout already
 * equals the file's. The rest builds on these bytes: telling the opening magics apart and swapping
 * them, making a fresh header, converting text fields, and the record comparison that defines the
 * index order.
 */
#include "format/format.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <tuple>

#include "format/fields.h"

namespace tl2 {

// Shifting instead of copying the value's memory gives the same bytes on any host: 0x11223344 is
// stored as 44 33 22 11.
void put32(unsigned char* bytes, std::size_t at, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) {
        bytes[at + i] = static_cast<unsigned char>(value >> (8 * i));
    }
}

void put64(unsigned char* bytes, std::size_t at, std::uint64_t value) {
    // The cast keeps the low 32 bits, which go first; the high half follows four bytes on.
    put32(bytes, at, static_cast<std::uint32_t>(value));
    put32(bytes, at + 4, static_cast<std::uint32_t>(value >> 32));
}

std::uint32_t get32(const unsigned char* bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        // Widened to unsigned before the shift, so a byte of 0x80 or more never passes through a
        // negative int when it moves up by 24.
        value |= static_cast<std::uint32_t>(bytes[at + i]) << (8 * i);
    }
    return value;
}

std::uint64_t get64(const unsigned char* bytes, std::size_t at) {
    // The high half must be 64 bits wide before the shift, since shifting a 32-bit value by 32 is
    // undefined.
    return get32(bytes, at) | (static_cast<std::uint64_t>(get32(bytes, at + 4)) << 32);
}

namespace {

// Overload resolution on the member's type picks the encoding, so the bytes written match the
// field's width in the table. Text goes in raw and whole, including any zeros behind the name.
void putField(unsigned char* bytes, std::size_t at, const TextField& field) {
    std::memcpy(bytes + at, field.data(), field.size());
}

void putField(unsigned char* bytes, std::size_t at, std::uint32_t field) {
    put32(bytes, at, field);
}

void putField(unsigned char* bytes, std::size_t at, std::uint64_t field) {
    put64(bytes, at, field);
}

void getField(const unsigned char* bytes, std::size_t at, TextField& field) {
    std::memcpy(field.data(), bytes + at, field.size());
}

void getField(const unsigned char* bytes, std::size_t at, std::uint32_t& field) {
    field = get32(bytes, at);
}

void getField(const unsigned char* bytes, std::size_t at, std::uint64_t& field) {
    field = get64(bytes, at);
}

// The comma fold visits the fields in table order; bytes must have room for the whole structure,
// 64 bytes for either table.
template <class Fields, class Structure>
void encodeFields(const Fields& fields, const Structure& structure, unsigned char* bytes) {
    std::apply(
        [&](const auto&... field) {
            (putField(bytes, field.offset, structure.*field.member), ...);
        },
        fields);
}

// Structure stands first so that a caller names it alone and Fields is deduced from the table.
template <class Structure, class Fields>
Structure decodeFields(const Fields& fields, const unsigned char* bytes) {
    Structure structure;
    std::apply(
        [&](const auto&... field) {
            (getField(bytes, field.offset, structure.*field.member), ...);
        },
        fields);
    return structure;
}

// The file's bytes of a record can be copied straight into one, and back,
// when the host is little-endian: the fields lie where the file has them.
constexpr bool recordsMatchTheFile =
    std::endian::native == std::endian::little &&
    offsetof(IndexRecord, name) == offsetNamed(recordFields, "name") &&
    offsetof(IndexRecord, type) == offsetNamed(recordFields, "type") &&
    offsetof(IndexRecord, size) == offsetNamed(recordFields, "size") &&
    offsetof(IndexRecord, dataOffset) == offsetNamed(recordFields, "dataOffset") &&
    offsetof(IndexRecord, encryption) == offsetNamed(recordFields, "encryption") &&
    offsetof(IndexRecord, timestamp) == offsetNamed(recordFields, "timestamp") &&
    offsetof(IndexRecord, compression) == offsetNamed(recordFields, "compression") &&
    offsetof(IndexRecord, languageKey) == offsetNamed(recordFields, "languageKey");

// The first eight bytes of a name from at on, read as one big-endian number:
// comparing these numbers compares the bytes as unsigned.
std::uint64_t nameWord(const TextField& name, std::size_t at) {
    std::uint64_t word = 0;
    std::memcpy(&word, name.data() + at, sizeof word);
    // The first character has to be the most significant byte. Loaded little-endian without the
    // swap, "ab" would read as 0x6261 and "ba" as 0x6162, putting "ab" behind "ba".
    if constexpr (std::endian::native == std::endian::little) {
        word = __builtin_bswap64(word);
    }
    return word;
}

// The type's bytes in file order, read as one big-endian number: comparing
// these numbers compares the bytes as they lie in the file.
std::uint32_t typeInFileOrder(std::uint32_t type) {
    // Type 1 lies in the file as 01 00 00 00 and yields 0x01000000; type 256 lies as 00 01 00 00
    // and yields 0x00010000, so 256 sorts before 1.
    return ((type & 0xFFu) << 24) | ((type & 0xFF00u) << 8) | ((type >> 8) & 0xFF00u) |
           (type >> 24);
}

}  // namespace

void encodeHeader(const ArchiveHeader& header, unsigned char* bytes) {
    encodeFields(headerFields, header, bytes);
}

// Decodes whatever the bytes hold and judges nothing; checkHeader applies the rules to the result.
ArchiveHeader decodeHeader(const unsigned char* bytes) {
    return decodeFields<ArchiveHeader>(headerFields, bytes);
}

void encodeRecord(const IndexRecord& record, unsigned char* bytes) {
    encodeFields(recordFields, record, bytes);
}

IndexRecord decodeRecord(const unsigned char* bytes) {
    return decodeFields<IndexRecord>(recordFields, bytes);
}

// An empty span may have no storage, which memcpy must not be given even
// for no bytes.
void decodeRecords(const unsigned char* bytes, std::span<IndexRecord> records) {
    if (records.empty()) return;
    if constexpr (recordsMatchTheFile) {
        // One copy serves because the offsets were compared at compile time and a record in memory
        // is exactly recordSize bytes.
        std::memcpy(records.data(), bytes, records.size_bytes());
    } else {
        for (std::size_t i = 0; i < records.size(); ++i) {
            records[i] = decodeRecord(bytes + i * recordSize);
        }
    }
}

// The mirror of decodeRecords; bytes needs room for records.size() times 64 bytes.
void encodeRecords(std::span<const IndexRecord> records, unsigned char* bytes) {
    if (records.empty()) return;
    if constexpr (recordsMatchTheFile) {
        std::memcpy(bytes, records.data(), records.size_bytes());
    } else {
        for (std::size_t i = 0; i < records.size(); ++i) {
            encodeRecord(records[i], bytes + i * recordSize);
        }
    }
}

HeaderBytes encodeHeader(const ArchiveHeader& header) {
    // Left unset here: the table covers the 64 bytes without a gap, so encoding writes each of
    // them.
    HeaderBytes bytes;
    encodeHeader(header, bytes.data());
    return bytes;
}

namespace {

bool opensWith(const TextField& magic, const HeaderBytes& bytes) {
    return std::equal(magic.begin(), magic.end(), bytes.begin(),
                      [](char expected, unsigned char actual) {
                          // Plain char may be signed, so both sides are compared as unsigned
                          // bytes.
                          return static_cast<unsigned char>(expected) == actual;
                      });
}

}  // namespace

bool hasArchiveMagic(const HeaderBytes& bytes) {
    return opensWith(archiveMagic, bytes);
}

// The marks differ from each other and from the plain magic only in the last two bytes, so at most
// one fits. The answer none covers a plain archive as well as bytes that are no archive;
// hasArchiveMagic separates those two.
JournalMark journalMarkOf(const HeaderBytes& bytes) {
    if (opensWith(journalMarkMagic, bytes)) return JournalMark::merging;
    return opensWith(compactingMarkMagic, bytes) ? JournalMark::compacting : JournalMark::none;
}

bool hasJournalMark(const HeaderBytes& bytes) {
    return journalMarkOf(bytes) != JournalMark::none;
}

// Works on its own copy and replaces only the first 16 bytes; the other 48 stay as given. Passing
// none puts the plain magic back, which undoes either mark.
HeaderBytes withJournalMark(HeaderBytes bytes, JournalMark mark) {
    const TextField& magic = mark == JournalMark::merging      ? journalMarkMagic
                             : mark == JournalMark::compacting ? compactingMarkMagic
                                                               : archiveMagic;
    std::copy(magic.begin(), magic.end(), bytes.begin());
    return bytes;
}

ArchiveHeader newArchiveHeader(std::uint64_t creationTime) {
    ArchiveHeader header;
    header.magic = archiveMagic;
    // The index starts right behind the header, so a file of just these 64 bytes implies (64 - 64)
    // / 64 = 0 records.
    header.indexOffset = headerSize;
    header.creationTime = creationTime;
    return header;
}

// Text longer than 16 characters is cut, and a name of 16 fills the field without a terminator.
// The zero padding matters because compareRecords looks at the whole field.
TextField toTextField(const char* text) {
    TextField field{};
    for (std::size_t i = 0; i < field.size() && text[i] != '\0'; ++i) {
        field[i] = text[i];
    }
    return field;
}

std::string fromTextField(const TextField& field) {
    // A name that fills the field has no zero; find then returns the end and all 16 characters are
    // taken.
    const auto end = std::find(field.begin(), field.end(), '\0');
    return std::string(field.begin(), end);
}

// Orders by name, then type, then the language key under mask. Only the sign of the result has
// meaning: the first two steps give -1 or 1, the last a difference. A mask of 0 makes records that
// differ only in language equal.
std::int32_t compareRecords(const IndexRecord& a, const IndexRecord& b, std::uint32_t mask) {
    // Two steps, at 0 and 8, cover the 16 bytes. Zero padding is the lowest byte value, so "ab"
    // comes before "abc".
    for (std::size_t at = 0; at < textFieldSize; at += sizeof(std::uint64_t)) {
        const std::uint64_t wordA = nameWord(a.name, at);
        const std::uint64_t wordB = nameWord(b.name, at);
        if (wordA != wordB) {
            return wordA < wordB ? -1 : 1;
        }
    }
    const std::uint32_t typeA = typeInFileOrder(a.type);
    const std::uint32_t typeB = typeInFileOrder(b.type);
    if (typeA != typeB) {
        return typeA < typeB ? -1 : 1;
    }
    // The difference of two 32-bit signed values; wrapping keeps it defined.
    return static_cast<std::int32_t>((a.languageKey & mask) - (b.languageKey & mask));
}

}  // namespace tl2
