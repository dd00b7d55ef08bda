// The run's second step: is the game installed, in a version and language
// the patch fits, with every file the patch needs? It changes nothing on disk
// or in the registry.
#pragma once

#include <tl2/archive.h>

#include "installation.h"
#include "patch_control.h"
#include "registry.h"
#include "ui.h"

namespace tl2::patcher {

// The installed version when the registry holds none.
inline constexpr char defaultInstalledVersion[] = "2.0.1";

// The longest data the registry values may hold, their terminator included.
inline constexpr std::uint32_t installPathCapacity = 260;
inline constexpr std::uint32_t languageCapacity = 100;
inline constexpr std::uint32_t versionCapacity = 50;

// Reads the installation from the registry, refuses an installed version
// above the patch's (compared byte by byte) or a language that differs in its
// first three letters (in any case), then runs verifyFiles. Each refusal shows
// its one dialog and returns false: 102 when the installation's keys or
// values are missing (or memory runs out before the check could tell what it
// found), 104 with the versions, 116 with the languages. The
// check's label is bold while it runs. archives may be null: the patch
// archives' checks then fail as for archives that cannot be opened.
bool checkInstallation(Ui& ui, Registry& registry, ArchiveSystem* archives, PatchControl& control,
                       Installation& installation);

// Makes every path of control absolute (the sources inside the current
// directory, the destinations and PATH: values inside the installation
// folder) and checks, entry by entry, that the installed archive of a patch
// entry opens, that the source exists, and that the patch archive opens with
// a revision not below the installed one. Entries with neither path are
// passed over. Refusals: none when path.install cannot be read; 102 when it
// is empty or the current directory is unknown; 107 with the path that is
// missing, or with the relative path as read when the absolute one would not
// fit or leaves its folder; 104 with the revisions in hexadecimal; 114 for a
// PATH: value that is no plain relative path, 102 for one whose absolute
// path does not fit or leaves the folder. Last, the files that patch.dat's
// checksum lines name must be what those lines record (payload_check.h).
bool verifyFiles(Ui& ui, RegistryKey& installationKey, ArchiveSystem* archives,
                 PatchControl& control, Installation& installation);

}  // namespace tl2::patcher
