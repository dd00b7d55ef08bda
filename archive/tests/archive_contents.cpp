/*
 * Reduces an archive to values that tests can compare: its revision and the bytes of each entry
 * under name, type and language. One path reads a file through the public interface, the other
 * computes the same form from a builder's records and bytes without the library's readers. A test
 * can therefore set what the library reads against what was built, or against the result expected
 * of a merge.
 */
#include "archive_contents.h"

#include <tl2/held.h>

#include "entry_streams.h"

namespace tl2::test {
namespace {

struct CurrentEntry {
    EntryKey key;
    std::string bytes;
    std::uint64_t timestamp = 0;
};

std::optional<CurrentEntry> readCurrent(IndexIterator& iterator) {
    char name[17] = {};
    std::uint32_t type = 0;
    std::uint32_t language = 0;
    std::uint64_t timestamp = 0;
    EntryReader* reader = nullptr;
    if (!iterator.getName(name) || !iterator.getType(&type) || !iterator.getLanguage(&language) ||
        !iterator.getTimestamp(&timestamp) || !iterator.open(&reader)) {
        return std::nullopt;
    }
    const Held<EntryReader> held(reader);
    // An entry that opens but cannot be read to its end gets a marker text, so the other entries
    // still show in a comparison.
    return CurrentEntry{
        {name, type, language}, readToEnd(*reader).value_or("<unreadable>"), timestamp};
}

// Turns the stored language key back into a language, so that these keys match those the iterator
// reports.
EntryKey keyOf(const IndexRecord& record) {
    return {fromTextField(record.name), record.type, fromLanguageKey(record.languageKey)};
}

}  // namespace

// Gives nothing when the archive or one of its entries cannot be opened; timestamps may then
// already hold the entries walked before.
std::optional<ArchiveContents> readArchiveContents(ArchiveSystem& system, const std::string& path,
                                                   EntryTimestamps* timestamps) {
    Archive* opened = nullptr;
    if (!system.openRead(path.c_str(), &opened)) return std::nullopt;
    const Held<Archive> archive(opened);
    ArchiveContents contents;
    IndexIterator* walking = nullptr;
    if (!archive->getRevision(&contents.revision) || !archive->createIndexIterator(&walking)) {
        return std::nullopt;
    }
    const Held<IndexIterator> iterator(walking);
    for (; !iterator->eof(); iterator->move(1)) {
        auto entry = readCurrent(*iterator);
        if (!entry) return std::nullopt;
        // Copies the key before the next line moves it away.
        if (timestamps) (*timestamps)[entry->key] = entry->timestamp;
        contents.entries.emplace(std::move(entry->key), std::move(entry->bytes));
    }
    return contents;
}

// Counts records, not distinct keys, so duplicates that a map would fold into one show up here. A
// failure gives -1, which an empty archive's 0 cannot be mistaken for.
int countRecords(Archive& archive) {
    IndexIterator* walking = nullptr;
    if (!archive.createIndexIterator(&walking)) return -1;
    const Held<IndexIterator> iterator(walking);
    int count = 0;
    for (; !iterator->eof(); ++count) {
        if (!iterator->move(1)) return -1;
    }
    return count;
}

// GoogleTest calls this for failure messages; sizes stand in for the bytes to keep them readable.
void PrintTo(const ArchiveContents& contents, std::ostream* out) {
    *out << "revision " << contents.revision;
    for (const auto& [key, bytes] : contents.entries) {
        const auto& [name, type, language] = key;
        *out << ", " << name << "." << type << "." << std::hex << language << std::dec << " ("
             << bytes.size() << " bytes)";
    }
}

ArchiveContents contentsOf(const ArchiveBuilder& builder) {
    ArchiveContents contents;
    contents.revision = builder.header().revision;
    const Bytes file = builder.bytes();
    for (const IndexRecord& record : builder.indexRecords()) {
        // The offset counts from the start of the file and is not checked, so the builder's
        // records must point inside it.
        const auto* first = file.data() + record.dataOffset;
        contents.entries[keyOf(record)] = std::string(first, first + record.size);
    }
    return contents;
}

EntryTimestamps timestampsOf(const ArchiveBuilder& builder) {
    EntryTimestamps timestamps;
    for (const IndexRecord& record : builder.indexRecords()) {
        timestamps[keyOf(record)] = record.timestamp;
    }
    return timestamps;
}

// With A and B installed at revision 1 and a patch of B and C at revision 2, the result is the
// installed A, the patch's B and C, and revision 2.
ArchiveContents mergedContents(const ArchiveBuilder& installed, const ArchiveBuilder& patch) {
    ArchiveContents merged = contentsOf(installed);
    const ArchiveContents patched = contentsOf(patch);
    for (const auto& [key, bytes] : patched.entries) merged.entries[key] = bytes;
    merged.revision = patched.revision;
    return merged;
}

}  // namespace tl2::test
