// The last part of the installation check: is every file of the patch what
// its checksum line in patch.dat records? A damaged download must be refused
// before anything changes.
#pragma once

#include <string>

#include "patch_control.h"
#include "ui.h"

namespace tl2::patcher {

// Checks the sizes of all the files the checksum lines name first (a file
// cut short is found without reading anything), then their checksums,
// reading with the windows kept alive. False after telling the user: dialog
// 119 with the damaged file's path (patch.dat's for a malformed line, a
// line naming a path outside patchFolder, or one too long for a path), 107
// when a named file cannot be opened. True at once without checksum lines.
// patchFolder is absolute and ends in its separator.
bool checkPayloadChecksums(Ui& ui, const PatchControl& control, const std::string& patchFolder);

}  // namespace tl2::patcher
