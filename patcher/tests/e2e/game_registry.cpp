/*
 * Sets up, clears and reads registry keys under HKEY_CURRENT_USER. Both writers go through
 * createdKey, which opens a key or makes it, and hand the handle to an OpenKey that closes it.
 * Failed writes and removals throw, while reading gives an empty map if the installation key
 * cannot be opened.
 */
#include "game_registry.h"

#include <windows.h>

#include <stdexcept>

namespace tl2::patcher::e2e {
namespace {

// Sole owner of an open key handle: it is closed on every way out of the scope, a throw included.
// Copying is deleted because two owners would close the same handle twice.
class OpenKey {
public:
    explicit OpenKey(HKEY key) : key_(key) {}
    ~OpenKey() { RegCloseKey(key_); }
    OpenKey(const OpenKey&) = delete;
    OpenKey& operator=(const OpenKey&) = delete;
    HKEY get() const { return key_; }

private:
    HKEY key_;
};

// An existing key is opened with its values intact. The caller owns the returned handle and has to
// close it.
HKEY createdKey(const std::string& key) {
    HKEY handle = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                        &handle, nullptr) != ERROR_SUCCESS) {
        throw std::runtime_error("cannot create HKCU\\" + key);
    }
    return handle;
}

}  // namespace

void removeGameKey(const std::string& key) {
    const LSTATUS status = RegDeleteTreeA(HKEY_CURRENT_USER, key.c_str());
    if (status != ERROR_SUCCESS && status != ERROR_FILE_NOT_FOUND) {
        throw std::runtime_error("cannot remove HKCU\\" + key);
    }
}

void createGameKey(const std::string& key) {
    // Only the handle is closed at the end of the scope; the key itself stays in the registry.
    const OpenKey created(createdKey(key));
}

void setGameValue(const std::string& key, const std::string& name, const std::string& text) {
    const OpenKey created(createdKey(key));
    // The size counts the terminating NUL, as REG_SZ data requires: "2.0.1" is stored as 6 bytes.
    if (RegSetValueExA(created.get(), name.c_str(), 0, REG_SZ,
                       reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>(text.size() + 1)) != ERROR_SUCCESS) {
        throw std::runtime_error("cannot write " + name + " under HKCU\\" + key);
    }
}

std::map<std::string, std::string> gameValues() {
    std::map<std::string, std::string> values;
    HKEY handle = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, installationKey.c_str(), 0, KEY_READ, &handle) !=
        ERROR_SUCCESS) {
        return values;
    }
    const OpenKey key(handle);
    for (DWORD index = 0;; ++index) {
        char name[16384];
        // Both lengths are set anew in each round, because RegEnumValueA takes the buffer size in
        // them and overwrites it with the length it found.
        DWORD nameLength = sizeof name;
        BYTE data[4096];
        DWORD dataLength = sizeof data;
        if (RegEnumValueA(key.get(), index, name, &nameLength, nullptr, nullptr, data,
                          &dataLength) != ERROR_SUCCESS) {
            break;
        }
        // String data carries its terminator; the text ends at the first NUL.
        values[std::string(name, nameLength)] =
            std::string(reinterpret_cast<const char*>(data), dataLength).c_str();
    }
    return values;
}

}  // namespace tl2::patcher::e2e
