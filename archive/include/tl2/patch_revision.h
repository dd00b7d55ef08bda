// Which patch archive the patcher merges into an installed archive: one whose
// revision is not below the installed one's. Equal revisions pass, so that a
// patch applied once can be applied again over the same installation. The
// patcher's installation check and the archive tool's merge both ask here.
#pragma once

#include <cstdint>

namespace tl2 {

constexpr bool patchRevisionFits(std::uint32_t patchRevision, std::uint32_t installedRevision) {
    return patchRevision >= installedRevision;
}

}  // namespace tl2
