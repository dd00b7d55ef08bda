// The lines of patch.dat that record what each file of the patch must be:
//
//   //@tl2-checksum files\video\intro.bik 50331648 xxh3-64:0f1e2d3c4b5a6978
//
// the marker, the file's path in the patch folder (as SOURCE: names it), its
// size in decimal and its checksum as 16 lower-case hexadecimal digits. Every
// reader of the control file takes such a line as a comment. A tool writes
// them, so a line that starts with the marker and breaks this form is damage.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "file_checksum.h"

namespace tl2::patcher {

inline constexpr std::string_view checksumMarker = "//@tl2-checksum";

struct ChecksumLine {
    std::string path;  // relative to the patch folder, "\"-separated
    FileChecksum expected;

    bool operator==(const ChecksumLine&) const = default;
};

// True for a comment (from its "//" to the end of its line) that starts with
// the marker.
bool isChecksumComment(std::string_view comment);

// The line without its line end.
std::string formatChecksumLine(const ChecksumLine& line);

// Nothing when comment is not a whole, well-formed checksum line.
std::optional<ChecksumLine> parseChecksumLine(std::string_view comment);

}  // namespace tl2::patcher
