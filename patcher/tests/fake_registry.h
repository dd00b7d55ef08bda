// A registry in memory: keys by path, each value as the raw bytes it holds,
// so that a test can store data without a terminator or longer than a read
// allows, and can make a key refuse writes. As in the real registry, key
// paths and value names ignore the case of their letters, and a name keeps
// the case it was first written with.
#pragma once

#include <map>
#include <set>
#include <string>

#include "registry.h"

namespace tl2::patcher::test {

struct IgnoringCase {
    bool operator()(const std::string& a, const std::string& b) const;
};

class FakeRegistry final : public Registry {
public:
    struct Key {
        std::map<std::string, std::string, IgnoringCase> values;  // name -> data bytes
        bool refusesWrites = false;
    };

    std::unique_ptr<RegistryKey> openUserKey(const char* path, Access access) override;

    // Creates the key if needed.
    Key& key(const std::string& path) { return keys[path]; }

    // Stores text with its terminator, as a string value holds it.
    void setText(const std::string& path, const std::string& name, const std::string& text);

    std::map<std::string, Key, IgnoringCase> keys;
    // Keys that do not open for writing.
    std::set<std::string, IgnoringCase> readOnlyKeys;
};

}  // namespace tl2::patcher::test
