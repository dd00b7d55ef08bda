// What both forms of File::open refuse before asking the system: no path, an
// injected fault, or emptying a file without write access.
#pragma once

#include "tl2/platform/fault_injection.h"
#include "tl2/platform/file.h"

namespace tl2::platform {

inline bool isOpenRefusedUpFront(const char* path, Access access, Disposition disposition) {
    return path == nullptr || shouldFail(FaultPoint::open) ||
           (disposition == Disposition::createAlways && access == Access::read);
}

}  // namespace tl2::platform
