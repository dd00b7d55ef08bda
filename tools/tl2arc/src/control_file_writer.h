// The text of a patch.dat: its keywords, one entry per line, and comments
// that say what each file entry is. Values are tokens (printable ASCII
// without blanks) that the caller has checked with controlTokenFault.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "file_checksum.h"

namespace tl2arc {

struct RegistrySetting {
    std::string name;
    std::string value;
    bool isPath = false;  // value is relative to the installation folder
};

struct ControlHeader {
    std::string language;
    std::string version;
    std::string title;  // one line; empty for none
    std::vector<RegistrySetting> registry;
};

struct ControlEntry {
    std::string source;       // in the patch folder, "\"-separated
    std::string destination;  // in the installation folder, "\"-separated
    bool isPatch = false;
    std::string comment;  // what the entry is, for the reader of the file
    std::uint64_t bytes = 0;
    std::size_t archiveEntries = 0;
    tl2::patcher::FileChecksum checksum;  // of the source as written
};

// The first line of every control file that make-patch writes.
inline constexpr std::string_view madeByLine = "// Made by tl2arc make-patch.\n";

// The file's text, ending in a checksum line for every entry's source.
std::string controlFileText(const ControlHeader& header, const std::vector<ControlEntry>& entries);

// Why text cannot be a value of the control file, read as one token of at
// most limit bytes: empty, too long, or holding a blank or a byte outside
// printable ASCII. Nothing when it can.
std::optional<std::string> controlTokenFault(std::string_view text, std::size_t limit);

}  // namespace tl2arc
