#include "control_file_writer.h"

#include <fmt/format.h>

#include "checksum_line.h"

namespace tl2arc {
namespace {

// Line feeds only: the patcher keeps a carriage return as part of a title.
void appendFileEntry(std::string& text, std::size_t index, const ControlEntry& entry) {
    // The comment must be a single line: anything after a line feed in it would stand as a line of
    // its own, outside the slashes.
    text += fmt::format("\n// {}\nFILE: {}\nSOURCE: {}\nDEST: {}\nPATCH: {}\n", entry.comment,
                        index, entry.source, entry.destination, entry.isPatch ? 1 : 0);
}

void appendRegistryEntry(std::string& text, std::size_t index, const RegistrySetting& setting) {
    text += fmt::format("REGISTRY: {}\nNAME: {}\nVALUE: {}\nPATH: {}\n", index, setting.name,
                        setting.value, setting.isPath ? 1 : 0);
}

// Last, where a reader of the file finds them apart from the entries.
void appendChecksumLines(std::string& text, const std::vector<ControlEntry>& entries) {
    if (entries.empty()) return;
    text += "\n// Each file's size and XXH3 checksum: the patcher refuses a damaged patch.\n";
    for (const ControlEntry& entry : entries) {
        text += tl2::patcher::formatChecksumLine({entry.source, entry.checksum}) + "\n";
    }
}

}  // namespace

std::string controlFileText(const ControlHeader& header, const std::vector<ControlEntry>& entries) {
    std::string text(madeByLine);
    text += fmt::format("LANGUAGE: {}\nVERSION: {}\n", header.language, header.version);
    if (!header.title.empty()) text += "TITLE: " + header.title + "\n";
    text +=
        fmt::format("FILECOUNT: {}\nREGISTRYCOUNT: {}\n", entries.size(), header.registry.size());
    for (std::size_t index = 0; index < entries.size(); ++index) {
        appendFileEntry(text, index, entries[index]);
    }
    if (!header.registry.empty()) text += "\n// Values under the game's registry key.\n";
    for (std::size_t index = 0; index < header.registry.size(); ++index) {
        appendRegistryEntry(text, index, header.registry[index]);
    }
    appendChecksumLines(text, entries);
    return text;
}

std::optional<std::string> controlTokenFault(std::string_view text, std::size_t limit) {
    if (text.empty()) return "is empty";
    // The limit is inclusive: with 16, a text of 16 bytes passes and one of 17 is reported.
    if (text.size() > limit) {
        return fmt::format("is {} bytes long; the control file takes at most {}", text.size(),
                           limit);
    }
    for (const char c : text) {
        // Unsigned, so that the first byte of a UTF-8 "é" is reported as 0xC3 and not as a
        // negative number.
        const auto byte = static_cast<unsigned char>(c);
        if (byte == ' ') return "holds a blank, which ends a value in the control file";
        if (byte < 0x21 || byte > 0x7E) {
            return fmt::format("holds the byte 0x{:02X}; the control file takes printable ASCII",
                               byte);
        }
    }
    return std::nullopt;
}

}  // namespace tl2arc
