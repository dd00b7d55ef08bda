// How the patcher's steps reach the registry: keys under HKEY_CURRENT_USER,
// their values read and written as text. The Windows form calls the registry;
// tests keep values in memory.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace tl2::patcher {

class RegistryKey {
public:
    virtual ~RegistryKey() = default;  // closes the key

    // True when the key holds a value of this name ("" is its default value).
    virtual bool hasValue(const char* name) = 0;

    // Reads a value's data as text, whatever its type says: the data may be
    // at most capacity bytes, and the text ends at its first NUL or with the
    // data. False when the value is missing or its data is longer.
    virtual bool readText(const char* name, std::uint32_t capacity, std::string* text) = 0;

    // Writes text as a string value, its terminator included.
    virtual bool writeText(const char* name, const char* text) = 0;
};

class Registry {
public:
    enum class Access { read, setValue };

    virtual ~Registry() = default;

    // Opens the key at path under HKEY_CURRENT_USER; null when it does not
    // exist or cannot be opened for access.
    virtual std::unique_ptr<RegistryKey> openUserKey(const char* path, Access access) = 0;
};

}  // namespace tl2::patcher
