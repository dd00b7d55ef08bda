// Names that differ only in the case of their letters, as the registry
// treats them: one key, one value. The same table runs against the fake
// registry and, under Wine, against the real one.
#pragma once

#include <string>

#include "registry.h"

namespace tl2::patcher::test {

// Writes and reads values in the existing, empty key at keyPath, through
// paths and names in other cases than they were written with.
void expectNamesThatDifferInCaseToMeanTheSame(Registry& registry, const std::string& keyPath);

}  // namespace tl2::patcher::test
