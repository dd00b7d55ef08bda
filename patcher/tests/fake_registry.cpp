/*
 * Serves registry reads and writes from the maps of a FakeRegistry. openUserKey hands out a
 * FakeRegistryKey that refers to the map's own entry, so a write through it shows in keys at once,
 * and a test that erases the key must not use the handle afterwards.
 */
#include "fake_registry.h"

#include <algorithm>

#include "ascii.h"

namespace tl2::patcher::test {
namespace {

class FakeRegistryKey final : public RegistryKey {
public:
    explicit FakeRegistryKey(FakeRegistry::Key& key) : key_(key) {}

    bool hasValue(const char* name) override { return key_.values.contains(name); }

    // As the Windows form reads: at most capacity bytes of data, the text
    // ending at the first NUL or with the data.
    bool readText(const char* name, std::uint32_t capacity, std::string* text) override {
        const auto value = key_.values.find(name);
        // An oversized value is refused, not cut, and text stays as it was. "deu" with its
        // terminator is 4 bytes: capacity 4 reads it, 3 does not.
        if (value == key_.values.end() || value->second.size() > capacity) return false;
        *text = value->second.substr(0, value->second.find('\0'));
        return true;
    }

    bool writeText(const char* name, const char* text) override {
        if (key_.refusesWrites) return false;
        key_.values[name] = std::string(text) + '\0';
        return true;
    }

private:
    FakeRegistry::Key& key_;
};

}  // namespace

bool IgnoringCase::operator()(const std::string& a, const std::string& b) const {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return asciiUpper(x) < asciiUpper(y);
    });
}

std::unique_ptr<RegistryKey> FakeRegistry::openUserKey(const char* path, Access access) {
    const auto key = keys.find(path);
    if (key == keys.end()) return nullptr;
    // Such a key still opens for reading. One with refusesWrites opens for both and fails only in
    // writeText.
    if (access == Access::setValue && readOnlyKeys.contains(path)) return nullptr;
    return std::make_unique<FakeRegistryKey>(key->second);
}

void FakeRegistry::setText(const std::string& path, const std::string& name,
                           const std::string& text) {
    keys[path].values[name] = text + '\0';
}

}  // namespace tl2::patcher::test
