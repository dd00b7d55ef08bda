// The raw access interface: an archive file seen as bytes rather than
// through an open, for the project's own tools, fuzz targets, benchmarks and
// tests. It gives the file's layout and the codec of its header and records,
// the raw header and index of a file read without an open (so that a
// damaged file can be shown too), the structure rules that every open
// applies with the problems they find, and a way to make a journal's records
// hold for tests. The library itself uses the same types and rules, so what
// is seen here is what an open sees.
//
// Unlike the interfaces of tl2/archive.h this is plain C++: functions may
// throw std::bad_alloc, and its types are the library's own, which may
// change with it; it is not installed (docs/library.md).
//
// The file's layout: a 64-byte header at offset 0, the entries' data behind
// it, and an index of 64-byte records from `indexOffset` to the end of the
// file, sorted by compareRecords. Integers are little-endian.
#pragma once

#include <tl2/platform/file.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace tl2 {

inline constexpr std::size_t headerSize = 64;
inline constexpr std::size_t recordSize = 64;
inline constexpr std::size_t textFieldSize = 16;

// A fixed 16-byte text: the characters up to the terminating zero, cut to 16
// and zero-filled behind; a full field carries no terminator.
using TextField = std::array<char, textFieldSize>;

using HeaderBytes = std::array<unsigned char, headerSize>;
using RecordBytes = std::array<unsigned char, recordSize>;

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

// The codec: bytes points at headerSize or recordSize bytes.
void encodeHeader(const ArchiveHeader& header, unsigned char* bytes);
HeaderBytes encodeHeader(const ArchiveHeader& header);
ArchiveHeader decodeHeader(const unsigned char* bytes);
void encodeRecord(const IndexRecord& record, unsigned char* bytes);
IndexRecord decodeRecord(const unsigned char* bytes);

// The marks that a journaled change (tl2/journal.h) sets in place of the
// archive's magic while it is under way: merging from its start, compacting
// once its compaction may have moved bytes.
enum class JournalMark { none, merging, compacting };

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

// The structure rules of an archive file. An open stops at the first problem;
// raw::checkStructure reports every one.

// The most records an index can hold: positions are 32-bit signed.
inline constexpr std::uint64_t maxRecordCount = std::numeric_limits<std::int32_t>::max();

enum class StructureRule {
    magic,                // the file begins with 64 bytes that open with the magic
    changeUnderWay,       // the magic is not the journal's mark: no journaled change is under way
    indexBehindHeader,    // 64 <= indexOffset
    indexInsideFile,      // indexOffset <= file size
    recordCountLimit,     // at most INT32_MAX records
    runInsideDataRegion,  // 64 <= dataOffset and dataOffset + size <= indexOffset
    indexOrder,           // each record sorts after the one before it (exact mask)
    uniqueKey,            // no record repeats the key of the one before it
    runsDisjoint,         // no two non-empty runs share a byte
};

// Read and patch opens only read through an index, so a file that breaks the
// order or shares bytes between runs still serves them; an edit open inserts
// by bisection and compaction moves runs in place, so it needs every rule.
bool refusesReading(StructureRule rule);

struct StructureProblem {
    StructureRule rule;
    std::uint64_t record = 0;       // the record concerned (of two, the later one)
    std::uint64_t otherRecord = 0;  // order, key and overlap: the earlier record
};

class StructureSink {
public:
    virtual void report(const StructureProblem& problem) = 0;
    // The checks stop as soon as this turns false.
    virtual bool wantsMore() const = 0;

protected:
    ~StructureSink() = default;
};

// The index's record count as the file's size implies it: whole records from
// indexOffset to the end. Only meaningful once the header's rules passed.
std::uint64_t impliedRecordCount(const ArchiveHeader& header, std::uint64_t fileSize);

}  // namespace tl2

namespace tl2::raw {

// An archive file's header and index as they lie in the file.
struct RawArchive {
    std::uint64_t fileSize = 0;
    std::optional<HeaderBytes> headerBytes;  // none in a file shorter than the header
    ArchiveHeader header;                    // headerBytes decoded
    bool indexReadable = false;              // the header passed its rules; records holds the index
    std::vector<IndexRecord> records;
};

enum class RawRead {
    read,
    sizeUnknown,  // the file's size could not be had
    unreadable,   // a read failed or came short
};

// Reads file's header and, when the header's rules allow it, its whole index,
// from a handle opened for reading.
RawRead readRawArchive(platform::File& file, RawArchive* archive);

// Every problem that the structure rules find in archive, the header's first,
// as long as sink wants more. The header's problems and the runs outside the
// data region refuse every open (refusesReading); the rest only editing.
void checkStructure(const RawArchive& archive, StructureSink& sink);

// Makes a journal hold for the archive file of that identity, as recovery
// reads it: the merging record names the file, and every record where
// recovery looks for one (the merging and compacting records, both mark
// slots and the copy behind them) whose framing gives a length that fits the
// journal keeps its kind and length and gets this format's number and a
// checksum that holds; the payloads stay as they are. For building journals
// in tests and fuzzing.
void sealJournal(std::span<unsigned char> journal, const platform::FileIdentity& archive);

}  // namespace tl2::raw
