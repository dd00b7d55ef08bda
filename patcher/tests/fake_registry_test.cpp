// The fake registry keeps to the real one's rules for letter case.
#include "fake_registry.h"

#include <gtest/gtest.h>

#include "registry_case_cases.h"

namespace tl2::patcher::test {
namespace {

TEST(FakeRegistryTest, NamesThatDifferInCaseMeanTheSame) {
    FakeRegistry registry;
    registry.key("Software\\tl2-tests\\letter-case");
    expectNamesThatDifferInCaseToMeanTheSame(registry, "Software\\tl2-tests\\letter-case");
}

}  // namespace
}  // namespace tl2::patcher::test
