// Game archives for the runs: written through the archive library, as the
// game's own tools would, and read back from the file's bytes, so that the
// check sees exactly what lies on disk (records, data runs, gaps).
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

namespace tl2::patcher::e2e {

struct ArchiveEntry {
    std::string name;
    std::uint32_t type = 0;
    std::uint32_t language = 0;  // a language identifier, as createEntry takes it
    std::string bytes;
    std::uint64_t timestamp = 0;

    auto key() const { return std::tie(name, type, language); }
    bool operator==(const ArchiveEntry&) const = default;
};

// Shown by its key, size and timestamp; its bytes can be megabytes.
void PrintTo(const ArchiveEntry& entry, std::ostream* out);

// Creates the archive at path (a Windows path) holding entries and revision,
// and the folders it lies in.
void writeArchive(const std::string& path, std::uint32_t revision,
                  const std::vector<ArchiveEntry>& entries);

struct ArchiveOnDisk {
    std::uint32_t revision = 0;
    std::vector<ArchiveEntry> entries;  // ordered by name, type and language
    // The data runs lie one behind the other from the end of the header, and
    // the index follows the last of them: no gap, nothing left of replaced
    // entries.
    bool packed = false;
};

ArchiveOnDisk readArchive(const std::string& path);

// entries ordered as ArchiveOnDisk holds them.
std::vector<ArchiveEntry> sortedByKey(std::vector<ArchiveEntry> entries);

}  // namespace tl2::patcher::e2e
