// The manifest that extract writes and create reads: the header fields an
// author sets and, for every entry, its name, type, language, compression id,
// timestamp and the file that holds its bytes (relative to the manifest's
// folder). Names go through the %XX text form and timestamps as ISO 8601
// text, so the JSON stays valid UTF-8 and round-trips exactly.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tl2arc {

struct ManifestEntry {
    std::string name;  // the name's bytes, without zero padding
    std::uint32_t type = 0;
    std::uint32_t language = 0;  // LANGID
    std::uint32_t compression = 0;
    std::uint64_t timestamp = 0;  // FILETIME
    std::string file;

    friend bool operator==(const ManifestEntry&, const ManifestEntry&) = default;
};

struct Manifest {
    std::uint32_t revision = 0;
    std::uint32_t flags = 0;
    std::string applicationID;  // bytes, without zero padding
    std::uint32_t baseRevision = 0;
    std::vector<ManifestEntry> entries;
    // What reading the manifest had to tell (older notations it took), for
    // the error stream; never written.
    std::vector<std::string> notes;

    friend bool operator==(const Manifest&, const Manifest&) = default;
};

std::string manifestToJson(const Manifest& manifest);

// Throws ToolError naming both files when two entries have one key (name,
// type and language): the archive would keep only the later one.
void refuseRepeatedKeys(const Manifest& manifest);

// Throws ToolError naming file when the text is no manifest: malformed JSON,
// a missing or mistyped field, a malformed name, language or timestamp; the
// message names the entry (its place and name) and the key.
Manifest manifestFromJson(const std::string& text, const std::string& file);

}  // namespace tl2arc
