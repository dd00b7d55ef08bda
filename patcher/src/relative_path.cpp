/*
 * Decides whether a path is a plain relative one by its text alone, without asking the file
 * system. The path is cut at its separators and each part is tested in turn, and the first fault
 * found ends the search. The yes-or-no check and the wording for the user both rest on that one
 * result, so a new fault needs a case in the wording too.
 */
#include "relative_path.h"

#include <algorithm>
#include <array>

#include "ascii.h"

namespace tl2::patcher {
namespace {

constexpr std::array<std::string_view, 24> deviceNames = {
    "CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3",   "COM4",
    "COM5", "COM6", "COM7", "COM8", "COM9", "LPT1", "LPT2",   "LPT3",
    "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9", "CONIN$", "CONOUT$",
};

// The stem ends at the first dot, so "com1.tar.gz" is tested as "com1"; without a dot the whole
// part is tested.
bool namesDevice(std::string_view part) {
    // A device keeps its meaning behind any extension: "nul.txt" is NUL.
    const std::string_view stem = part.substr(0, part.find('.'));
    return std::any_of(deviceNames.begin(), deviceNames.end(), [stem](std::string_view device) {
        return equalsIgnoringCase(stem, device);
    });
}

PathFault findPartFault(std::string_view part) {
    if (part.empty()) return PathFault::emptyPart;
    if (part == ".") return PathFault::currentPart;
    if (part == "..") return PathFault::parentPart;
    // Must follow the tests for "." and "..", which also end in a dot and would be reported as
    // this fault.
    if (part.back() == '.') return PathFault::trailingDot;
    if (namesDevice(part)) return PathFault::device;
    return PathFault::none;
}

}  // namespace

PathFault findPathFault(std::string_view path) {
    // Searched in the whole path first, so "../c:x" is reported as a colon, not as a parent part.
    if (path.find(':') != std::string_view::npos) return PathFault::colon;
    while (true) {
        const std::size_t end = path.find_first_of("\\/");
        const PathFault fault = findPartFault(path.substr(0, end));
        if (fault != PathFault::none || end == std::string_view::npos) return fault;
        // "a/" leaves an empty rest here, which the next round reports as an empty part.
        path.remove_prefix(end + 1);
    }
}

std::string describePathFault(PathFault fault, std::string_view path) {
    switch (fault) {
        case PathFault::colon:
            return "holds a \":\" (a drive or a stream): only plain relative paths are allowed";
        case PathFault::emptyPart:
            return path.empty() || path.front() == '\\' || path.front() == '/'
                       ? "starts with a separator: only relative paths are allowed"
                       : "has an empty part (two separators in a row, or one at the end)";
        case PathFault::currentPart:
            return "has a \".\" part";
        case PathFault::parentPart:
            return "has a \"..\" part, which climbs out of its folder";
        case PathFault::trailingDot:
            return "has a part that ends in \".\", which the file system drops";
        case PathFault::device:
            return "names a device (CON, NUL, COM1, ...)";
        case PathFault::none:
            break;
    }
    return {};
}

bool isSafeRelativePath(std::string_view path) {
    return findPathFault(path) == PathFault::none;
}

}  // namespace tl2::patcher
