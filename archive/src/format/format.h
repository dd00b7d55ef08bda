// The archive file layout: a 64-byte header at offset 0, the entries' data
// behind it, and an index of 64-byte records from `indexOffset` to the end of
// the file. Integers are little-endian; the two records are converted to and
// from their bytes only through the codec below, never by casting.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace tl2 {

inline constexpr std::size_t headerSize = 64;
inline constexpr std::size_t recordSize = 64;
inline constexpr std::size_t textFieldSize = 16;

// The index moves through the file in pieces of this many records (1 MiB):
// a transfer's count is 32-bit, and a piece bounds the buffer.
inline constexpr std::uint64_t recordsPerIndexPiece = 16384;

// A fixed 16-byte text: the characters up to the terminating zero, cut to 16
// and zero-filled behind; a full field carries no terminator.
using TextField = std::array<char, textFieldSize>;

using HeaderBytes = std::array<unsigned char, headerSize>;
using RecordBytes = std::array<unsigned char, recordSize>;

// The 16 bytes that open every archive; there is no terminator in the file.
inline constexpr TextField archiveMagic = {'b', 'i', 'n', 'a', 'r', 'y', '.', 'a',
                                           'r', 'c', 'h', 'i', 'v', 'e', '0', '0'};

// The magic while a journaled change is under way (tl2/journal.h): a reader
// that knows only archiveMagic, the game's own included, takes the file for
// no archive rather than reading entries that are neither the old nor the new
// ones, and this library's opens refuse it, naming the journal.
inline constexpr TextField journalMarkMagic = {'b', 'i', 'n', 'a', 'r', 'y', '.', 'a',
                                               'r', 'c', 'h', 'i', 'v', 'e', '~', 'J'};
// The magic once the change's compaction may have moved bytes: only the
// journal's compacting record can finish it, and a journal without one is
// damaged, never a change not yet begun.
inline constexpr TextField compactingMarkMagic = {'b', 'i', 'n', 'a', 'r', 'y', '.', 'a',
                                                  'r', 'c', 'h', 'i', 'v', 'e', '~', 'C'};

// Which of the journal's marks a header carries.
enum class JournalMark { none, merging, compacting };

struct ArchiveHeader {
    TextField magic{};
    std::uint32_t revision = 0;
    std::uint32_t flags = 0;
    std::uint64_t indexOffset = 0;
    TextField applicationID{};
    std::uint32_t baseRevision = 0;
    std::uint32_t reserved = 0;  // never interpreted, carried along by every write
    std::uint64_t creationTime = 0;

    friend bool operator==(const ArchiveHeader&, const ArchiveHeader&) = default;
};

struct IndexRecord {
    TextField name{};
    std::uint32_t type = 0;
    std::uint32_t size = 0;
    std::uint64_t dataOffset = 0;
    TextField encryption{};
    std::uint64_t timestamp = 0;
    std::uint32_t compression = 0;
    std::uint32_t languageKey = 0;

    friend bool operator==(const IndexRecord&, const IndexRecord&) = default;
};

// The in-memory records mirror the file's: the index is held as one array of
// them, so a record costs no more in memory than on disk.
static_assert(sizeof(IndexRecord) == recordSize);

// Little-endian integers at a byte offset; a u64 lies low 32 bits first.
void put32(unsigned char* bytes, std::size_t at, std::uint32_t value);
void put64(unsigned char* bytes, std::size_t at, std::uint64_t value);
std::uint32_t get32(const unsigned char* bytes, std::size_t at);
std::uint64_t get64(const unsigned char* bytes, std::size_t at);

void encodeHeader(const ArchiveHeader& header, unsigned char* bytes);
ArchiveHeader decodeHeader(const unsigned char* bytes);
void encodeRecord(const IndexRecord& record, unsigned char* bytes);
IndexRecord decodeRecord(const unsigned char* bytes);

// The same for records.size() records one behind the other, in one call: on a
// little-endian host the file's bytes already are the records, so they are
// copied whole rather than field by field.
void decodeRecords(const unsigned char* bytes, std::span<IndexRecord> records);
void encodeRecords(std::span<const IndexRecord> records, unsigned char* bytes);

HeaderBytes encodeHeader(const ArchiveHeader& header);

bool hasArchiveMagic(const HeaderBytes& bytes);
JournalMark journalMarkOf(const HeaderBytes& bytes);
// Either mark.
bool hasJournalMark(const HeaderBytes& bytes);

// The same header with the mark, or with the archive's magic for none.
HeaderBytes withJournalMark(HeaderBytes bytes, JournalMark mark);

// The header of a new, empty archive: the index begins right behind it.
ArchiveHeader newArchiveHeader(std::uint64_t creationTime);

// Stores text as a fixed field (see TextField).
TextField toTextField(const char* text);

// The field's characters as a string, never reading past the 16 bytes.
std::string fromTextField(const TextField& field);

// Language keys: a LANGID (primary language in bits 0..9, sublanguage in bits
// 10..15) rotated left by 6 within 16 bits, so that the primary language sits
// in the high bits and a mask can compare just that part.
inline constexpr std::uint32_t LanguageMaskExact = 0xFFFF;
inline constexpr std::uint32_t LanguageMaskPrimary = 0xFFC0;
inline constexpr std::uint32_t LanguageMaskAny = 0;

constexpr std::uint32_t toLanguageKey(std::uint32_t language) {
    return ((language & 0x3FFu) << 6) | ((language & 0xFC00u) >> 10);
}

constexpr std::uint32_t fromLanguageKey(std::uint32_t key) {
    return ((key & 0xFFC0u) >> 6) | ((key & 0x3Fu) << 10);
}

// The index order: the 20 bytes of name and type as they lie in the file,
// compared as unsigned bytes (so the type counts least significant byte
// first), then the masked language keys as a signed difference. Existing
// indexes are sorted this way; any other order breaks their bisection.
std::int32_t compareRecords(const IndexRecord& a, const IndexRecord& b, std::uint32_t mask);

}  // namespace tl2
