// The archive file layout (tl2/raw_access.h declares its types and the codec
// of single headers and records): what only the library needs besides. The
// two records are converted to and from their bytes only through the codec,
// never by casting.
#pragma once

#include <tl2/raw_access.h>

#include <cstddef>
#include <cstdint>
#include <span>

namespace tl2 {

// The index moves through the file in pieces of this many records (1 MiB):
// a transfer's count is 32-bit, and a piece bounds the buffer.
inline constexpr std::uint64_t recordsPerIndexPiece = 16384;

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

// The in-memory records mirror the file's: the index is held as one array of
// them, so a record costs no more in memory than on disk.
static_assert(sizeof(IndexRecord) == recordSize);

// Little-endian integers at a byte offset; a u64 lies low 32 bits first.
void put32(unsigned char* bytes, std::size_t at, std::uint32_t value);
void put64(unsigned char* bytes, std::size_t at, std::uint64_t value);
std::uint32_t get32(const unsigned char* bytes, std::size_t at);
std::uint64_t get64(const unsigned char* bytes, std::size_t at);

// The same for records.size() records one behind the other, in one call: on a
// little-endian host the file's bytes already are the records, so they are
// copied whole rather than field by field.
void decodeRecords(const unsigned char* bytes, std::span<IndexRecord> records);
void encodeRecords(std::span<const IndexRecord> records, unsigned char* bytes);

}  // namespace tl2
