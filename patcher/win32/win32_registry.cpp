/*
 * Opens keys below HKEY_CURRENT_USER and reads and writes their values as text. openUserKey hands
 * each opened handle to a Win32RegistryKey, whose destructor closes it; a key that cannot be
 * opened gives null. The access chosen at opening decides what works later: a key opened for
 * setValue gets KEY_SET_VALUE alone and cannot be read.
 */
#include "win32_registry.h"

#include <windows.h>

#include <cstring>
#include <vector>

namespace tl2::patcher {
namespace {

class Win32RegistryKey final : public RegistryKey {
public:
    explicit Win32RegistryKey(HKEY key) : key_(key) {}
    ~Win32RegistryKey() override { RegCloseKey(key_); }
    Win32RegistryKey(const Win32RegistryKey&) = delete;
    Win32RegistryKey& operator=(const Win32RegistryKey&) = delete;

    bool hasValue(const char* name) override {
        return RegQueryValueExA(key_, name, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    }

    bool readText(const char* name, std::uint32_t capacity, std::string* text) override {
        // The data need not end in a terminator, whatever its type: the buffer
        // keeps one zero byte behind the data, so the text always ends.
        std::vector<char> data(std::size_t{capacity} + 1, '\0');
        // In bytes. Larger data makes the query fail, so 61 bytes against a capacity of 50 return
        // false and leave text untouched.
        DWORD size = capacity;
        if (RegQueryValueExA(key_, name, nullptr, nullptr, reinterpret_cast<BYTE*>(data.data()),
                             &size) != ERROR_SUCCESS) {
            return false;
        }
        *text = data.data();
        return true;
    }

    bool writeText(const char* name, const char* text) override {
        // The terminator is stored too: "2.0.2" takes 6 bytes.
        const auto size = static_cast<DWORD>(std::strlen(text) + 1);
        return RegSetValueExA(key_, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), size) ==
               ERROR_SUCCESS;
    }

private:
    HKEY key_;
};

}  // namespace

std::unique_ptr<RegistryKey> Win32Registry::openUserKey(const char* path, Access access) {
    const REGSAM desired = access == Access::read ? KEY_READ : KEY_SET_VALUE;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, path, 0, desired, &key) != ERROR_SUCCESS) return nullptr;
    return std::make_unique<Win32RegistryKey>(key);
}

}  // namespace tl2::patcher
