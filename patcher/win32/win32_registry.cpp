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
        // The data need not end in a terminator, whatever its type: read into
        // a buffer of its own and let the text end at the first NUL, if any.
        std::vector<char> data(capacity);
        DWORD size = capacity;
        if (RegQueryValueExA(key_, name, nullptr, nullptr, reinterpret_cast<BYTE*>(data.data()),
                             &size) != ERROR_SUCCESS) {
            return false;
        }
        const std::string raw(data.data(), size);
        *text = raw.substr(0, raw.find('\0'));
        return true;
    }

    bool writeText(const char* name, const char* text) override {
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
