/*
 * Turns the journal's records into bytes and back. A record is a framing (kind, format, length,
 * checksum) and a payload; frame builds one, and completeRecord accepts one only when its fields
 * and checksum agree. readJournal loads the file whole and follows it from the merging record at 0
 * to the compacting record right behind it, then to the mark slots and the saved copy, each place
 * derived from the one before. A merging or compacting record that fails ends the reading there,
 * and what was read until then decides the phase.
 */
#include "journal/journal_format.h"

#include <tl2/journal.h>

#include <limits>

namespace tl2 {
namespace {

// The payload of the complete record of kind at offset in bytes, or null
// (rule 2).
const unsigned char* completeRecord(const std::vector<unsigned char>& bytes, std::uint64_t offset,
                                    std::uint32_t kind, std::uint64_t* length,
                                    std::uint32_t format = journalFormat) {
    // The offset is tested first, since the subtraction would wrap for one past the end: 100 - 120
    // is a huge unsigned number.
    if (offset > bytes.size() || bytes.size() - offset < framingSize) return nullptr;
    const unsigned char* record = bytes.data() + offset;
    *length = get64(record, 8);
    // The length is compared with the bytes that are left, not added to the offset, so a damaged
    // length near the 64-bit limit cannot wrap past the test. It is stored even for a refused
    // record; callers use it only with a payload.
    if (get32(record, 0) != kind || get32(record, 4) != format ||
        *length > bytes.size() - offset - framingSize) {
        return nullptr;
    }
    const unsigned char* payload = record + framingSize;
    RecordChecksum checksum(kind, *length, format);
    checksum.add({payload, *length});
    return get64(record, 16) == checksum.value() ? payload : nullptr;
}

// A journal is created empty and its first framing fills one sector, which a
// crash leaves whole or not at all: a merging kind with a format this library
// never wrote is a journal of its earlier versions, or damaged.
bool predatesTheMark(const std::vector<unsigned char>& bytes) {
    if (bytes.size() < framingSize || get32(bytes.data(), 0) != mergingKind) return false;
    const std::uint32_t format = get32(bytes.data(), 4);
    // A format from firstMarkingFormat to journalFormat counts as a record cut short, not as an
    // old journal.
    return format < firstMarkingFormat || format > journalFormat;
}

// A whole compacting record of the first marking format at offset: that
// format synced it before the compaction's first move, so without one nothing
// moved yet.
bool hasCompactingRecord(const std::vector<unsigned char>& bytes, std::uint64_t offset) {
    std::uint64_t length = 0;
    return completeRecord(bytes, offset, compactingKind, &length, firstMarkingFormat) != nullptr ||
           completeRecord(bytes, offset, inPlaceKind, &length, firstMarkingFormat) != nullptr;
}

// Changes contents and end only once the record has passed, because readJournal tries two formats
// in turn on the same contents.
bool readMerging(const std::vector<unsigned char>& bytes, JournalContents& contents,
                 std::uint64_t* end, std::uint32_t format = journalFormat) {
    std::uint64_t length = 0;
    const unsigned char* payload = completeRecord(bytes, 0, mergingKind, &length, format);
    if (payload == nullptr || length < mergingStartSize) return false;
    const MergingStart start = decodeMergingStart(payload);
    contents.originalSize = start.size;
    contents.originalHeader = start.header;
    contents.identity = start.identity;
    contents.originalIndexChecksum = start.indexChecksum;
    // Whatever follows the fixed start is the saved tail. It is empty for a change that only
    // appends, whose record ends with the start.
    contents.originalTail.assign(payload + mergingStartSize, payload + length);
    *end = framingSize + length;
    return true;
}

bool readCopiedIndex(const unsigned char* payload, std::uint64_t length,
                     JournalContents& contents) {
    // The first test keeps the subtraction from wrapping. With a header and records of 64 bytes, a
    // length of 192 gives two records, 64 gives none, and 200 is refused for the 8 bytes left
    // over.
    if (length < headerSize || (length - headerSize) % recordSize != 0) return false;
    contents.records.resize((length - headerSize) / recordSize);
    decodeRecords(payload + headerSize, contents.records);
    return true;
}

// Either form of the compacting record (rule 4).
bool readCompacting(const std::vector<unsigned char>& bytes, std::uint64_t offset,
                    JournalContents& contents) {
    std::uint64_t length = 0;
    const unsigned char* payload = completeRecord(bytes, offset, compactingKind, &length);
    if (payload != nullptr) {
        // A whole record of this kind with a misfit length is refused at once; the other form is
        // tried only when this kind is not there.
        if (!readCopiedIndex(payload, length, contents)) return false;
    } else {
        payload = completeRecord(bytes, offset, inPlaceKind, &length);
        if (payload == nullptr || length != inPlaceSize) return false;
        contents.indexInPlace = JournalContents::IndexInPlace{get64(payload, headerSize),
                                                              get64(payload, headerSize + 8),
                                                              get64(payload, headerSize + 16)};
    }
    // Both forms begin with the header, so one copy serves either.
    std::copy_n(payload, headerSize, contents.targetHeader.begin());
    // Has to agree with startCompaction, which places the marks from the same record end;
    // otherwise they would be looked for in the wrong place.
    contents.marksOffset = marksOffsetBehind(offset + framingSize + length);
    return true;
}

// The furthest of the two slots' marks, and whether both are whole (rule 5).
void readMarks(const std::vector<unsigned char>& bytes, JournalContents& contents) {
    contents.marksWhole = true;
    for (std::uint64_t slot = 0; slot < 2; ++slot) {
        std::uint64_t length = 0;
        const unsigned char* payload =
            completeRecord(bytes, markSlotOffset(contents.marksOffset, slot), markKind, &length);
        // A slot that is not whole is skipped, not fatal: a crash during a mark's write spoils one
        // slot and leaves the other to go by.
        if (payload == nullptr || length != markPayloadSize || get64(payload, 8) > 1) {
            contents.marksWhole = false;
            continue;
        }
        const ProgressMark mark{get64(payload, 0), get64(payload, 8) == 1};
        // A further mark drops the copied flag of the one before it, while equal marks join their
        // flags below. Slots {3, copied} and {3, not copied} give window 3 with its copy, in
        // either order; {3, copied} and {4, not copied} give 4 without one.
        if (mark.windowsDone > contents.windowsDone) contents.nextCopied = false;
        if (mark.windowsDone >= contents.windowsDone) {
            contents.windowsDone = mark.windowsDone;
            contents.nextCopied = contents.nextCopied || mark.nextCopied;
        }
    }
}

// The saved copy of window, when the journal holds one whole (rule 6).
std::optional<std::vector<unsigned char>> readCopy(const std::vector<unsigned char>& bytes,
                                                   std::uint64_t offset, std::uint64_t window) {
    std::uint64_t length = 0;
    const unsigned char* payload = completeRecord(bytes, offset, copyKind, &length);
    // One area serves the windows in turn, so a whole record in it may still belong to another
    // window; its number decides.
    if (payload == nullptr || length < copyNumberSize || get64(payload, 0) != window) {
        return std::nullopt;
    }
    return std::vector<unsigned char>(payload + copyNumberSize, payload + length);
}

}  // namespace

std::string journalPathOf(const char* archivePath) {
    return std::string(archivePath) + journalSuffix;
}

// Takes in the framing's first 16 bytes before the payload, so a changed kind, format or length
// fails the checksum even when the payload is intact. Writers and completeRecord both start from
// here, whether the payload comes whole or in pieces.
RecordChecksum::RecordChecksum(std::uint32_t kind, std::uint64_t length, std::uint32_t format) {
    unsigned char fields[16];
    put32(fields, 0, kind);
    put32(fields, 4, format);
    put64(fields, 8, length);
    checksum_.add(fields, sizeof fields);
}

// Separate from frame so that a large record can be written payload first and its framing last,
// without being held whole.
Framing encodeFraming(std::uint32_t kind, std::uint64_t length, std::uint64_t checksum,
                      std::uint32_t format) {
    Framing framing{};
    put32(framing.data(), 0, kind);
    put32(framing.data(), 4, format);
    put64(framing.data(), 8, length);
    put64(framing.data(), 16, checksum);
    return framing;
}

std::vector<unsigned char> frame(std::uint32_t kind, const std::vector<unsigned char>& payload,
                                 std::uint32_t format) {
    RecordChecksum checksum(kind, payload.size(), format);
    checksum.add(payload);
    const Framing framing = encodeFraming(kind, payload.size(), checksum.value(), format);
    std::vector<unsigned char> record(framingSize + payload.size());
    std::copy(framing.begin(), framing.end(), record.begin());
    std::copy(payload.begin(), payload.end(), record.begin() + framingSize);
    return record;
}

// With a header of 64 bytes the size lies at 0, the header at 8, the volume at 72, the file at 80
// and the checksum at 88. decodeMergingStart reads the same offsets, so both change together, and
// with them the format.
void encodeMergingStart(const MergingStart& start, unsigned char* bytes) {
    put64(bytes, 0, start.size);
    std::copy(start.header.begin(), start.header.end(), bytes + 8);
    put64(bytes, 8 + headerSize, start.identity.volume);
    put64(bytes, 16 + headerSize, start.identity.file);
    put64(bytes, 24 + headerSize, start.indexChecksum);
}

MergingStart decodeMergingStart(const unsigned char* bytes) {
    MergingStart start;
    start.size = get64(bytes, 0);
    std::copy_n(bytes + 8, headerSize, start.header.begin());
    start.identity = {get64(bytes, 8 + headerSize), get64(bytes, 16 + headerSize)};
    start.indexChecksum = get64(bytes, 24 + headerSize);
    return start;
}

// readCompacting takes the three numbers from these same offsets behind the header.
std::vector<unsigned char> encodeInPlace(const HeaderBytes& header, std::uint64_t count,
                                         std::uint64_t checksum, std::uint64_t packedEnd) {
    std::vector<unsigned char> payload(inPlaceSize);
    std::copy(header.begin(), header.end(), payload.begin());
    put64(payload.data(), headerSize, count);
    put64(payload.data(), headerSize + 8, checksum);
    put64(payload.data(), headerSize + 16, packedEnd);
    return payload;
}

std::vector<unsigned char> encodeMarkSlot(ProgressMark mark) {
    std::vector<unsigned char> payload(markPayloadSize);
    put64(payload.data(), 0, mark.windowsDone);
    put64(payload.data(), 8, mark.nextCopied ? 1 : 0);
    std::vector<unsigned char> slot = frame(markKind, payload);
    // The zeros behind the record make each write replace the slot in full. They lie outside the
    // framed length, so the checksum does not cover them.
    slot.resize(markSlotSize);
    return slot;
}

// The same payload that ProgressMarks::windowCopied writes piece by piece: the window's number,
// then its sources.
std::vector<unsigned char> encodeCopy(std::uint64_t window,
                                      std::span<const unsigned char> sources) {
    std::vector<unsigned char> payload(copyNumberSize + sources.size());
    put64(payload.data(), 0, window);
    std::copy(sources.begin(), sources.end(), payload.begin() + copyNumberSize);
    return payload;
}

// False means that the journal could not be read. One that holds no whole merging record still
// returns true, with no phase set here.
bool readJournal(platform::File& journal, JournalContents* contents) {
    std::uint64_t size = 0;
    // Where size_t is narrower than 64 bits, a larger size would be cut off in the vector's
    // length.
    if (!journal.size(&size) || size > std::numeric_limits<std::size_t>::max()) return false;
    std::vector<unsigned char> bytes(size);
    if (!readExact(journal, 0, bytes)) return false;
    *contents = JournalContents{};
    std::uint64_t end = 0;
    if (readMerging(bytes, *contents, &end, firstMarkingFormat)) {
        contents->phase = JournalContents::Phase::merging;
        // A journal of this format stays in the merging phase even with a compacting record; the
        // flag alone tells that bytes may have moved.
        contents->compactionOfFirstMarkingFormat = hasCompactingRecord(bytes, end);
        return true;
    }
    if (!readMerging(bytes, *contents, &end)) {
        contents->predatesTheMark = predatesTheMark(bytes);
        return true;
    }
    contents->phase = JournalContents::Phase::merging;
    // Without a whole compacting record the phase stays merging, and the marks are not looked at.
    if (!readCompacting(bytes, end, *contents)) return true;
    contents->phase = JournalContents::Phase::compacting;
    readMarks(bytes, *contents);
    // A copy that is not whole leaves savedCopy empty while nextCopied stays true, so the two
    // together show that it is lost.
    if (contents->nextCopied) {
        contents->savedCopy =
            readCopy(bytes, copyOffset(contents->marksOffset), contents->windowsDone);
    }
    return true;
}

}  // namespace tl2
