// The registry seam over the registry of the Windows user who runs the patcher.
#pragma once

#include "../src/registry.h"

namespace tl2::patcher {

class Win32Registry final : public Registry {
public:
    std::unique_ptr<RegistryKey> openUserKey(const char* path, Access access) override;
};

}  // namespace tl2::patcher
