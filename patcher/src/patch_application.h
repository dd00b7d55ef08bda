// The run's third step: the files of the patch in their order, each copied
// over its destination or merged into it as a patch archive, then the
// registry values. What was applied before a failure stays applied.
#pragma once

#include <tl2/archive.h>

#include "installation.h"
#include "patch_control.h"
#include "registry.h"
#include "ui.h"

namespace tl2::patcher {

// Applies every file entry (entries with neither path are passed over), then
// writes the registry values. A file that cannot be copied or merged shows
// dialog 117, a value that cannot be written dialog 118; an installation key
// that cannot be opened for writing ends the step without a dialog. A copy, a
// merge or a registry call that throws (memory ran out) fails as one that
// reports failure. The
// apply label is bold while it runs and stays bold after a failure. archives
// may be null when no entry is a patch archive.
bool applyPatch(Ui& ui, Registry& registry, ArchiveSystem* archives, const PatchControl& control,
                const Installation& installation);

// Replaces the destination by a fresh copy of the source, or leaves no file
// there when the copy fails. A source that is the destination itself (the
// patch unpacked into the installation) is left in place. Folders of the destination that do not exist yet are created
// inside the installation folder first.
bool replaceFile(Ui& ui, const FileEntry& entry, const Installation& installation);

// Writes the entry's value as a string under its name ("" is the key's
// default value).
bool writeRegistryValue(RegistryKey& key, const RegistryEntry& entry);

}  // namespace tl2::patcher
