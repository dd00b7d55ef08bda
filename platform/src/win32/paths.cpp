#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include "../change_recording.h"
#include "tl2/platform/file.h"

namespace tl2::platform {

bool deleteFile(const char* path) {
    if (path == nullptr || DeleteFileA(path) == 0) return false;
    recordDeletion(path);
    return true;
}

// NTFS journals its folder entries; a create or delete is durable with the
// file system's own log.
bool syncFolderOf(const char* path) {
    return path != nullptr;
}

bool pathExists(const char* path) {
    return path != nullptr && GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
}

bool currentDirectory(char* buffer, std::uint32_t capacity) {
    if (buffer == nullptr || capacity == 0) return false;
    // Too small a buffer makes the call return the size it needs, terminator
    // included, so any result that does not fit below capacity is a failure.
    const DWORD length = GetCurrentDirectoryA(capacity, buffer);
    return length != 0 && length < capacity;
}

}  // namespace tl2::platform
