// The control file is a sequence of keywords, each followed by its value:
//
//   // comment to the end of the line; one that starts with the checksum
//                            marker is kept (checksum_line.h)
//   LANGUAGE: deu            token, first 3 bytes kept
//   VERSION: 2.0.2           token, first 50 bytes kept; the patcher requires it
//   TITLE: any text          the rest of the line, first 100 bytes kept
//   FILECOUNT: 2             number of FILE: entries (0 to 16384), given once
//   REGISTRYCOUNT: 1         number of REGISTRY: entries (0 to 16384), given once
//   FILE: 0                  the current file entry: the same or the next one
//   SOURCE: patch\world.dat  relative path in the patch folder
//   DEST: data\world.dat     relative path in the installation folder
//   PATCH: 1                 not 0: merge SOURCE as a patch archive into DEST
//   REGISTRY: 0              the current registry entry: the same or the next one
//   NAME: Version            value name
//   VALUE: 2.0.2             string data
//   PATH: 0                  not 0: VALUE is relative to the installation folder
//
// Keywords match in any letter case. Bytes 0x01 to 0x20 and 0x80 to 0xFF
// separate; a token is a run of bytes 0x21 to 0x7F, so values other than a
// title hold neither blanks nor non-ASCII bytes. After a keyword, separators
// and line ends are skipped, so a keyword alone on its line takes its value
// from the next one. A number is an optionally signed decimal, clamped to 32
// bits; without digits it is 0 and the text there is read as the next keyword.
// A repeated field takes the last value whole.
//
// The file is invalid at the first word that is no keyword or the first line
// that breaks a rule: a count given twice (after a count other than 0), a
// negative count or one above 16384, an entry number that goes back or skips
// ahead, an entry field whose entry number is not below its count, a name,
// value or path of 260 bytes or more, a path that is not a plain relative
// path. At its end, the last FILE: number must be FILECOUNT - 1 (when
// FILECOUNT is not 0), and every file entry must have both paths or neither.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "patch_control.h"

namespace tl2::patcher {

// Where and why a control file is invalid, for the people who write one; the
// patcher itself shows only that it is.
struct ControlFileFault {
    std::size_t line = 0;    // from 1
    std::size_t column = 0;  // from 1, in bytes
    std::string reason;      // "FILE: 3 after FILE: 1: entry numbers may only ..."
};

// Parses text (a NUL byte, or the end of text, ends it) into control, which
// it empties first. True when the file is valid. Parsing stops at the first
// fault; what was filled until then stays filled, and fault (when given)
// receives its place and reason.
bool parseControlFile(std::string_view text, PatchControl& control,
                      ControlFileFault* fault = nullptr);

// What the patcher runs: a text the parser takes that also names a version.
// A text without VERSION: is refused with a fault placed behind its end.
bool acceptControlFile(std::string_view text, PatchControl& control,
                       ControlFileFault* fault = nullptr);

}  // namespace tl2::patcher
