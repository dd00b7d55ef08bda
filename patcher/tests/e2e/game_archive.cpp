#include "game_archive.h"

#include <tl2/archive.h>
#include <tl2/held.h>
#include <tl2/new_entry.h>
#include <tl2/raw_access.h>

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "archive_builder.h"

namespace tl2::patcher::e2e {
namespace {

Held<ArchiveSystem> archiveSystem() {
    ArchiveSystem* system = nullptr;
    if (!getArchiveSystem(&system)) throw std::runtime_error("no archive system");
    return Held<ArchiveSystem>(system);
}

void writeEntry(Archive& archive, const ArchiveEntry& entry, const std::string& path) {
    EntryWriter* raw = nullptr;
    if (!archive.createEntry(entry.type, entry.name.c_str(), 0, entry.language, &raw)) {
        throw std::runtime_error("cannot add " + entry.name + " to " + path);
    }
    NewEntry created(raw);
    std::uint32_t written = 0;
    const auto size = static_cast<std::uint32_t>(entry.bytes.size());
    if (!created.writer().write(size, entry.bytes.data(), &written) || written != size ||
        !created.setTimestamp(entry.timestamp) || !created.commit()) {
        throw std::runtime_error("cannot write " + entry.name + " to " + path);
    }
}

// Walks the records in the order of their data and tracks where the next run has to start. The
// records come by value because sorting must not disturb the caller's list. With runs of 10 and 5
// bytes, the index has to start at headerSize + 15 and the file has to end two recordSize after
// that.
bool isPacked(const test::Bytes& file, std::vector<IndexRecord> records) {
    std::sort(records.begin(), records.end(), [](const IndexRecord& a, const IndexRecord& b) {
        return a.dataOffset < b.dataOffset;
    });
    std::uint64_t end = headerSize;
    for (const IndexRecord& record : records) {
        // An empty entry has no run; where it points does not matter.
        if (record.size == 0) continue;
        // A start beyond end is a gap, a start before it an overlap; both make the archive not
        // packed.
        if (record.dataOffset != end) return false;
        end += record.size;
    }
    const ArchiveHeader header = decodeHeader(file.data());
    return header.indexOffset == end && file.size() == end + records.size() * recordSize;
}

}  // namespace

// The language is printed in hexadecimal, so 0x0407 shows as 407; std::dec then restores the
// stream for the size and timestamp.
void PrintTo(const ArchiveEntry& entry, std::ostream* out) {
    *out << entry.name << " type " << entry.type << " language " << std::hex << entry.language
         << std::dec << ", " << entry.bytes.size() << " bytes, time " << entry.timestamp;
}

void writeArchive(const std::string& path, std::uint32_t revision,
                  const std::vector<ArchiveEntry>& entries) {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    const Held<ArchiveSystem> system = archiveSystem();
    Archive* raw = nullptr;
    if (!system->createEdit2(path.c_str(), &raw)) throw std::runtime_error("cannot create " + path);
    const Held<Archive> archive(raw);
    for (const ArchiveEntry& entry : entries) writeEntry(*archive, entry, path);
    if (!archive->setRevision(revision) || !archive->flush()) {
        throw std::runtime_error("cannot write the index of " + path);
    }
}

ArchiveOnDisk readArchive(const std::string& path) {
    const test::Bytes file = test::readFileBytes(path);
    // decodeHeader gets only a pointer and no length, so the size has to be checked before it is
    // called.
    if (file.size() < headerSize) throw std::runtime_error(path + " is no archive");
    ArchiveOnDisk archive;
    archive.revision = decodeHeader(file.data()).revision;
    const std::vector<IndexRecord> records = test::decodeIndex(file);
    for (const IndexRecord& record : records) {
        // This has to come before the string below is built, which reads record.size bytes from
        // that offset. An empty entry is held to it as well, although isPacked ignores where such
        // an entry points.
        if (record.dataOffset + record.size > file.size()) {
            throw std::runtime_error(path + ": a record points past the end of the file");
        }
        const auto* data = reinterpret_cast<const char*>(file.data() + record.dataOffset);
        archive.entries.push_back({fromTextField(record.name), record.type,
                                   fromLanguageKey(record.languageKey),
                                   std::string(data, record.size), record.timestamp});
    }
    archive.entries = sortedByKey(std::move(archive.entries));
    archive.packed = isPacked(file, records);
    return archive;
}

std::vector<ArchiveEntry> sortedByKey(std::vector<ArchiveEntry> entries) {
    // Entries with equal keys end up in no fixed order, since std::sort is not stable; a
    // comparison of two sorted lists needs distinct keys.
    std::sort(entries.begin(), entries.end(),
              [](const ArchiveEntry& a, const ArchiveEntry& b) { return a.key() < b.key(); });
    return entries;
}

}  // namespace tl2::patcher::e2e
