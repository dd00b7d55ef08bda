// Where extract writes each entry, relative to its folder, with '/' between
// the parts. An entry's name is its path where the name is a plain relative
// path whose parts are file names on every system (printable ASCII without
// \ : * ? " < > |, no "." or ".." part, none ending in a dot or a space, no
// device name such as CON) and no other entry takes it: so a folder that
// create took in comes back with the same names. Files that differ only in
// case are one file on Windows and count as taken; so does manifest.json at
// the top, which extract writes. Every other entry, and an entry whose path
// an earlier one in index order holds, gets the escaped form of
// entryFileName ("NAME.TYPE.LANG", %XX for what no file name may hold), with
// "~N" where that too is taken; the manifest records each entry's key, so
// create --manifest makes the same entries from either form.
#pragma once

#include <string>
#include <vector>

#include "library.h"

namespace tl2arc {

std::vector<std::string> extractedPaths(const std::vector<EntryInfo>& entries);

}  // namespace tl2arc
