// What both forms of File::open refuse before asking the system: no path, an
// injected fault, or emptying a file without write access (Windows needs
// write access for that, so the POSIX form asks for it too).
#pragma once

#include "tl2/platform/fault_injection.h"
#include "tl2/platform/file.h"

namespace tl2::platform {

inline bool isOpenRefusedUpFront(const char* path, Access access, Disposition disposition) {
    return path == nullptr || shouldFail(FaultPoint::open) ||
           (disposition == Disposition::createAlways && access != Access::readWrite);
}

}  // namespace tl2::platform
