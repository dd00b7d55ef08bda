#include "registry_case_cases.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "ascii.h"

namespace tl2::patcher::test {
namespace {

std::string upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), asciiUpper);
    return text;
}

struct CaseStep {
    const char* what;
    const char* written;  // a name written with text, or null for a read only
    const char* text;
    const char* read;                  // the name read back
    std::optional<std::string> found;  // nothing: no such value
};

// In order, in one key: each step sees what the ones before it wrote.
const CaseStep steps[] = {
    {"a value read in capitals", "Version", "2.0.2", "VERSION", "2.0.2"},
    {"and in small letters", nullptr, nullptr, "version", "2.0.2"},
    {"a write in other letters replaces it", "VERSION", "2.0.3", "Version", "2.0.3"},
    {"another name stays another value", "Versions", "x", "version", "2.0.3"},
    {"lang in capitals", "LANG", "deu", "lang", "deu"},
    {"a name never written", nullptr, nullptr, "path.install", std::nullopt},
};

}  // namespace

void expectNamesThatDifferInCaseToMeanTheSame(Registry& registry, const std::string& keyPath) {
    for (const CaseStep& step : steps) {
        SCOPED_TRACE(step.what);
        if (step.written != nullptr) {
            const auto key = registry.openUserKey(keyPath.c_str(), Registry::Access::setValue);
            ASSERT_NE(key, nullptr);
            EXPECT_TRUE(key->writeText(step.written, step.text));
        }
        // The key's path in capitals names the same key.
        const auto key = registry.openUserKey(upper(keyPath).c_str(), Registry::Access::read);
        ASSERT_NE(key, nullptr);
        std::string text;
        EXPECT_EQ(key->hasValue(step.read), step.found.has_value());
        EXPECT_EQ(key->readText(step.read, 50, &text), step.found.has_value());
        if (step.found) {
            EXPECT_EQ(text, *step.found);
        }
    }
}

}  // namespace tl2::patcher::test
