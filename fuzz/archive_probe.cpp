/*
 * Gathers facts about an archive by separate routes, so that a fuzz target can hold one against
 * the other. storedEntries decodes header and index straight from a file's bytes, while
 * entriesThroughLibrary walks an opened archive and reads through the library's own readers.
 * asHandedOut brings the first list to the form of the second, so that sameEntries can compare
 * them position by position. soundAndPacked asks verifyVerdict before it decodes anything. A
 * failed fuzzCheck ends the process, so the code after one may rely on it.
 */
#include "archive_probe.h"

#include <algorithm>
#include <cstring>

#include "archive_image.h"
#include "fuzz_target.h"
#include "structure_check.h"

namespace tl2::fuzz {
namespace {

constexpr std::uint32_t pieceSize = 4096;

// Reads from the reader's position to the end of the entry.
Bytes readToEnd(EntryReader& reader, std::uint32_t expected) {
    // Only a read of zero bytes ends the loop: an entry of 4096 bytes takes two reads, 4096 and
    // then 0.
    Bytes bytes;
    std::vector<std::uint8_t> piece(pieceSize);
    for (;;) {
        std::uint32_t got = 0;
        fuzzCheck(reader.read(pieceSize, piece.data(), &got), "a stored entry reads");
        if (got == 0) break;
        bytes.insert(bytes.end(), piece.begin(), piece.begin() + got);
        // Checked inside the loop, so that a reader that never reports its end fails here instead
        // of filling memory.
        fuzzCheck(bytes.size() <= expected, "a reader stops at the entry's size");
    }
    return bytes;
}

Bytes readThroughReader(EntryReader& reader, std::uint32_t size) {
    const Bytes whole = readToEnd(reader, size);
    // readToEnd catches only too many bytes; this catches too few.
    fuzzCheck(whole.size() == size, "a reader delivers the entry's size");
    // A seek back into the middle reads the same tail again.
    const std::uint32_t middle = size / 2;
    // For a size of 5 the seek goes to 2 and the tail is 3 bytes. An empty entry must still accept
    // a seek to 0.
    fuzzCheck(reader.seek(static_cast<std::int32_t>(middle), seekFromStart),
              "a seek inside the entry succeeds");
    std::uint32_t position = 0;
    fuzzCheck(reader.tell(&position) && position == middle, "tell reports the seek");
    const Bytes tail = readToEnd(reader, size - middle);
    fuzzCheck(std::equal(tail.begin(), tail.end(), whole.begin() + middle, whole.end()),
              "a read after a seek delivers the same bytes");
    return whole;
}

StoredEntry currentEntry(IndexIterator& iterator) {
    StoredEntry entry;
    IndexRecord& record = entry.record;
    std::uint32_t language = 0;
    fuzzCheck(iterator.getName(record.name.data()) && iterator.getType(&record.type) &&
                  iterator.getLanguage(&language) && iterator.getSize(&record.size) &&
                  iterator.getTimestamp(&record.timestamp) &&
                  iterator.getCompression(&record.compression),
              "the iterator hands out every field of a record");
    record.languageKey = toLanguageKey(language);
    EntryReader* raw = nullptr;
    const bool opened = iterator.open(&raw);
    // The check works both ways: a stored entry that refuses to open fails it, and so does a
    // compressed one that opens.
    fuzzCheck(opened == (record.compression == 0),
              "exactly the entries stored as written open without a handler");
    if (opened) {
        const Held<EntryReader> reader(raw);
        entry.bytes = readThroughReader(*reader, record.size);
    }
    return entry;
}

}  // namespace

bool sameKey(const IndexRecord& a, const IndexRecord& b) {
    return a.name == b.name && a.type == b.type && a.languageKey == b.languageKey;
}

// Order and count matter as well. The data offset is left out, so entries whose runs have moved
// still compare equal.
bool sameEntries(const std::vector<StoredEntry>& a, const std::vector<StoredEntry>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const StoredEntry& x, const StoredEntry& y) {
                          return sameKey(x.record, y.record) && x.bytes == y.bytes &&
                                 x.record.compression == y.record.compression &&
                                 x.record.timestamp == y.record.timestamp;
                      });
}

ArchiveHeader storedHeader(const Bytes& file) {
    fuzzCheck(file.size() >= headerSize, "an archive holds a header");
    return decodeHeader(file.data());
}

std::vector<StoredEntry> storedEntries(const Bytes& file) {
    const ArchiveHeader header = storedHeader(file);
    std::vector<StoredEntry> entries;
    // The index runs to the end of the file, and a tail shorter than one record is ignored. The
    // 64-bit position keeps the sum from wrapping near the 32-bit limit.
    for (std::uint64_t at = header.indexOffset; at + recordSize <= file.size(); at += recordSize) {
        StoredEntry entry{decodeRecord(file.data() + at), {}};
        const auto run = file.begin() + static_cast<std::ptrdiff_t>(entry.record.dataOffset);
        entry.bytes.assign(run, run + entry.record.size);
        entries.push_back(std::move(entry));
    }
    return entries;
}

Verdict verifyVerdict(const std::string& path) {
    const tl2arc::StructureReport report =
        tl2arc::checkStructure(tl2arc::readArchiveImage(path), 0);
    return {report.readable, report.editable};
}

Held<ArchiveSystem> startLibrary() {
    ArchiveSystem* system = nullptr;
    fuzzCheck(getArchiveSystem(&system), "the library starts");
    return Held<ArchiveSystem>(system);
}

// The open's own result is not checked, so a refusal does not end the process; the caller gets the
// pointer, which starts as null.
Held<Archive> openArchive(ArchiveSystem& system, OpenMode mode, const std::string& path) {
    Archive* archive = nullptr;
    switch (mode) {
        case OpenMode::read:
            system.openRead(path.c_str(), &archive);
            break;
        case OpenMode::patch:
            system.openPatch(path.c_str(), &archive);
            break;
        case OpenMode::edit:
            system.openEdit2(path.c_str(), &archive);
            break;
    }
    return Held<Archive>(archive);
}

std::vector<StoredEntry> entriesThroughLibrary(Archive& archive) {
    IndexIterator* raw = nullptr;
    fuzzCheck(archive.createIndexIterator(&raw), "an opened archive gives an iterator");
    const Held<IndexIterator> iterator(raw);
    std::vector<StoredEntry> entries;
    while (!iterator->eof()) {
        entries.push_back(currentEntry(*iterator));
        // This also runs after the last entry, so the step onto the end must succeed too.
        fuzzCheck(iterator->move(1), "the iterator moves to the end");
    }
    return entries;
}

std::vector<StoredEntry> asHandedOut(std::vector<StoredEntry> entries) {
    for (StoredEntry& entry : entries) {
        // A key of 0x00010407 becomes 0x0407.
        entry.record.languageKey &= 0xFFFF;
        if (entry.record.compression != 0) entry.bytes.clear();
    }
    return entries;
}

bool soundAndPacked(const std::string& path) {
    // This comes first because storedEntries follows the offsets in the records without checking
    // them.
    if (!verifyVerdict(path).editable) return false;
    const Bytes file = readBytes(path);
    std::uint64_t live = 0;
    for (const StoredEntry& entry : storedEntries(file)) live += entry.record.size;
    // Runs of 10 and 20 bytes must put the index at headerSize + 30; a larger offset means
    // unreferenced bytes.
    return storedHeader(file).indexOffset == headerSize + live;
}

void ignoreCompactionPlace(std::int32_t, std::int32_t, const char*, void*) {}

void sortIntoIndexOrder(std::vector<StoredEntry>& entries) {
    // The stable sort keeps records that compare equal in the order they came in.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const StoredEntry& a, const StoredEntry& b) {
                         return compareRecords(a.record, b.record, LanguageMaskExact) < 0;
                     });
}

}  // namespace tl2::fuzz
