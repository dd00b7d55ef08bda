// Entry names (and application IDs) are 16 arbitrary bytes; zero bytes at the
// end are padding. The tool shows and reads them as text in which printable
// ASCII other than '%' and space stands for itself and every other byte is
// written %XX, so that any name survives a round trip through a terminal, a
// command line or a JSON manifest (which must be valid UTF-8).
//
// Extracted entries whose names are no plain path (extract_paths.h) get file
// names of their own that are safe on every file system: never a separator, a drive or stream
// colon, a control byte, a leading dot (so never "." or ".."), or a reserved device name.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tl2arc {

inline constexpr std::size_t nameFieldSize = 16;

// The bytes of a 16-byte field without its zero padding.
std::string nameFromField(const char* field16);

std::string nameToText(std::string_view bytes);

// Nothing when the text holds a malformed escape or more than 16 bytes.
std::optional<std::string> nameFromText(std::string_view text);

// True when the library can store the name: no zero byte inside it (names
// cross the interface as NUL-terminated strings).
bool storableName(std::string_view bytes);

// CON, PRN, AUX, NUL, COM1-9, LPT1-9, CONIN$ and CONOUT$, whatever follows
// them after a dot: Windows opens a device for such a file name.
bool reservedDeviceName(std::string_view fileName);

// "NAME.TYPE.LANG": the name's text with file-system hazards escaped, the
// type in decimal and the language as four hex digits, so that entries that
// share a name stay apart.
std::string entryFileName(std::string_view nameBytes, std::uint32_t type, std::uint32_t language);

}  // namespace tl2arc
