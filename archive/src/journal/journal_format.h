// The journal's format: a few checksummed records one behind the other, each
// framed as [kind u32][format u32][payload length u64][checksum u64][payload],
// the checksum (checksum.h) over kind, format, length and payload, integers
// little-endian. One framing for the writer (journal.cpp) and the reader
// (journal_recovery.cpp).
//
// Rules (cited in the code as "(rule N)"):
//  1. The merging record comes first: the archive's size, its header, its identity, the checksum
//     of its index and its bytes from where the change starts to the end; it is on the disk,
//     with the journal's folder entry, before the archive's first byte changes.
//  2. A record counts only when its framing is whole, names this format and its checksum holds;
//     the framing is written last, so a record cut short by a crash is no record.
//  3. The compacting record follows only once the merged archive is on the disk, and is itself
//     on the disk before the archive's header takes the compacting mark (format.h), which is on
//     the disk before the first byte moves. Recovery rolls forward from a whole compacting
//     record; an archive with the compacting mark and none is refused, its journal damaged.
//  4. The compacting record either copies the merged index or, where the packed index ends at or
//     before the merged one begins, names it in the archive by its count, checksum and the packed
//     end; the archive is then cut behind the packed index only once that is on the disk.
//  5. Progress marks go to two slots behind the compacting record, each one aligned sector of
//     its own, which a power loss leaves old or new, whole. Both hold "no window done" from the
//     compacting record on, on the disk with it: beside the compacting mark an unreadable slot
//     is damage. Marks alternate between them; window k is on the disk before its mark is
//     written, and its mark on the disk before window k+1 moves a byte.
//  6. A window that goes through a copy writes one record holding the window's number and the
//     copied bytes, its checksum over those bytes, and syncs it; then the mark "window k
//     copied" goes to the slot that window k's own mark takes next, and is synced before the
//     window's first move. A copy without that mark is not needed (the window's sources are
//     untouched); with it, an unreadable copy is damage.
//  7. The journal goes only once the archive is final and on the disk, and its removal is
//     made durable by a sync of its folder.
//  8. While a change is under way the archive's header opens with one of the journal's marks
//     (format.h), set and synced before the first change; only the commit clears it, once every
//     other byte of the result is on the disk, and a rollback writes the original header back last.
//     Recovery leaves an archive without the mark as it is and drops its journal, unless the
//     journal is of the versions before the mark (a merging kind, a format below 2), which
//     left the archive unmarked during a change: then it refuses, until the user discards it.
//     A journal of the first marking format rolls its merge back; its compaction is refused.
//  9. What a killed run wrote may be in the page cache alone: recovery syncs the journal before
//     it acts on a record it read, the archive before it moves a byte or clears the mark, and
//     an archive without the mark before its journal goes.
#pragma once

#include <tl2/platform/file.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/exact_io.h"
#include "format/format.h"
#include "journal/checksum.h"

namespace tl2 {

std::string journalPathOf(const char* archivePath);

enum JournalRecordKind : std::uint32_t {
    mergingKind = 0x4752454Du,     // "MERG"
    compactingKind = 0x504D4F43u,  // "COMP"
    inPlaceKind = 0x49504D43u,     // "CMPI"
    markKind = 0x4B52414Du,        // "MARK"
    copyKind = 0x59504F43u,        // "COPY"
};

// The framing's format field; a record of any other is no record (rule 2).
inline constexpr std::uint32_t journalFormat = 3;
// The first format that marks the archive before its first change (rule 8).
inline constexpr std::uint32_t firstMarkingFormat = 2;
inline constexpr std::size_t framingSize = 24;
using Framing = std::array<unsigned char, framingSize>;
// The in-place compacting record: the header, the merged index's record
// count, its checksum and the packed end.
inline constexpr std::uint64_t inPlaceSize = headerSize + 8 + 8 + 8;
// The unit in which a power loss tears a write: each aligned sector is
// either old or new, whole.
inline constexpr std::uint64_t sectorSize = 512;
// A mark slot fills one sector: its record, then zeros.
inline constexpr std::uint64_t markSlotSize = sectorSize;
inline constexpr std::uint64_t markPayloadSize = 16;
// The copy record's payload: the window's number, then the copied bytes.
inline constexpr std::uint64_t copyNumberSize = 8;

// The first mark slot: the first sector boundary behind the compacting
// record, which ends at recordEnd (rule 5).
constexpr std::uint64_t marksOffsetBehind(std::uint64_t recordEnd) {
    return (recordEnd + sectorSize - 1) / sectorSize * sectorSize;
}

// The copy record behind the two mark slots.
constexpr std::uint64_t copyOffset(std::uint64_t marksOffset) {
    return marksOffset + 2 * markSlotSize;
}

// A progress mark: how many windows are on the disk, and whether the next
// one's copy is saved and synced, so that its moves may have begun (rule 6).
struct ProgressMark {
    std::uint64_t windowsDone = 0;
    bool nextCopied = false;
};

// The slot, 0 or 1, that a mark goes to: marks alternate, and window k's
// copied mark takes the slot that window k's own mark takes next, so that
// the mark of its start stays in the other (rules 5 and 6).
constexpr std::uint64_t markSlotOf(ProgressMark mark) {
    return (mark.windowsDone + (mark.nextCopied ? 1 : 0)) % 2;
}

constexpr std::uint64_t markSlotOffset(std::uint64_t marksOffset, std::uint64_t slot) {
    return marksOffset + slot * markSlotSize;
}

// The checksum of a record of kind with a payload of length bytes, the
// payload added piece by piece.
class RecordChecksum {
public:
    RecordChecksum(std::uint32_t kind, std::uint64_t length, std::uint32_t format = journalFormat);
    void add(std::span<const unsigned char> piece) { checksum_.add(piece.data(), piece.size()); }
    std::uint64_t value() const { return checksum_.value(); }

private:
    Checksum checksum_;
};

Framing encodeFraming(std::uint32_t kind, std::uint64_t length, std::uint64_t checksum,
                      std::uint32_t format = journalFormat);

// The record of kind around payload, framing first.
std::vector<unsigned char> frame(std::uint32_t kind, const std::vector<unsigned char>& payload,
                                 std::uint32_t format = journalFormat);

// Writes at offset a record of kind whose payload of length bytes fill makes
// piece by piece: fill(at, piece) writes the payload's bytes from at on into
// piece, false when it cannot. The checksum follows the pieces and the
// framing goes last (rule 2). The size of the record written on success.
template <class Fill>
std::optional<std::uint64_t> writeInPieces(platform::File& file, std::uint64_t offset,
                                           std::uint32_t kind, std::uint64_t length,
                                           std::span<unsigned char> buffer, Fill fill) {
    RecordChecksum checksum(kind, length);
    for (std::uint64_t at = 0; at < length;) {
        const auto piece = buffer.first(std::min<std::uint64_t>(buffer.size(), length - at));
        if (!fill(at, piece) || !writeExact(file, offset + framingSize + at, piece)) {
            return std::nullopt;
        }
        checksum.add(piece);
        at += piece.size();
    }
    const Framing framing = encodeFraming(kind, length, checksum.value());
    if (!writeExact(file, offset, framing.data(), framingSize)) return std::nullopt;
    return framingSize + length;
}

// The merging record's payload before the saved bytes: what tells the
// archive that the journal belongs to from any other file.
struct MergingStart {
    std::uint64_t size = 0;
    HeaderBytes header{};
    platform::FileIdentity identity;
    std::uint64_t indexChecksum = 0;  // of the index's whole records, as Journal writes it
};
inline constexpr std::size_t mergingStartSize = 8 + headerSize + 16 + 8;
void encodeMergingStart(const MergingStart& start, unsigned char* bytes);
MergingStart decodeMergingStart(const unsigned char* bytes);

// What a journal says, as far as its records are complete.
struct JournalContents {
    enum class Phase { incomplete, merging, compacting };
    Phase phase = Phase::incomplete;
    // The journal opens with a merging record of a format before the mark
    // (where a CRC-32 stood in the format field): beside an archive without the
    // mark it may still record a change under way.
    bool predatesTheMark = false;
    // A journal of the first marking format, whose merging record is this one's
    // but whose compaction's layout is not: its merge can be rolled back, its
    // compaction not finished.
    bool compactionOfFirstMarkingFormat = false;
    // merging
    std::uint64_t originalSize = 0;
    HeaderBytes originalHeader{};
    platform::FileIdentity identity;
    std::uint64_t originalIndexChecksum = 0;
    std::vector<unsigned char> originalTail;  // the original bytes before originalSize
    // compacting
    HeaderBytes targetHeader{};
    // The merged index: read from the journal when copied there, or else
    // to be read from the archive and checked against this.
    std::vector<IndexRecord> records;
    struct IndexInPlace {
        std::uint64_t count = 0;
        std::uint64_t checksum = 0;
        std::uint64_t packedEnd = 0;
    };
    std::optional<IndexInPlace> indexInPlace;
    std::uint64_t marksOffset = 0;
    // Both mark slots hold a whole mark (rule 5).
    bool marksWhole = false;
    std::uint64_t windowsDone = 0;
    // A mark says that window windowsDone's copy is saved (rule 6).
    bool nextCopied = false;
    // The saved sources of window windowsDone, when the journal holds them whole.
    std::optional<std::vector<unsigned char>> savedCopy;
};

// Reads the journal; false when it cannot be read.
bool readJournal(platform::File& journal, JournalContents* contents);

// The payloads of the small records.
std::vector<unsigned char> encodeInPlace(const HeaderBytes& header, std::uint64_t count,
                                         std::uint64_t checksum, std::uint64_t packedEnd);
// A mark slot's bytes: the whole sector (rule 5).
std::vector<unsigned char> encodeMarkSlot(ProgressMark mark);
// The copy record's payload; the compaction writes the same bytes piece by
// piece, without this copy of them.
std::vector<unsigned char> encodeCopy(std::uint64_t window, std::span<const unsigned char> sources);

}  // namespace tl2
