#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <memory>

#include "../change_recording.h"
#include "tl2/platform/file.h"

namespace tl2::platform {
namespace {

struct HandleCloser {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using ScopedHandle = std::unique_ptr<void, HandleCloser>;

// A handle that reads no data and shares everything, so that it opens a file
// whatever other handles hold it (and a directory too).
ScopedHandle openForIdentity(const char* path) {
    HANDLE handle = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    return ScopedHandle(handle == INVALID_HANDLE_VALUE ? nullptr : handle);
}

bool identify(const char* path, BY_HANDLE_FILE_INFORMATION* information) {
    const ScopedHandle handle = openForIdentity(path);
    return handle && GetFileInformationByHandle(handle.get(), information) != 0;
}

}  // namespace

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

bool sameFile(const char* first, const char* second) {
    if (first == nullptr || second == nullptr) return false;
    BY_HANDLE_FILE_INFORMATION a{};
    BY_HANDLE_FILE_INFORMATION b{};
    return identify(first, &a) && identify(second, &b) &&
           a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
           a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

bool createDirectory(const char* path) {
    return path != nullptr && CreateDirectoryA(path, nullptr) != 0;
}

bool fullPath(const char* path, char* buffer, std::uint32_t capacity) {
    if (path == nullptr || buffer == nullptr || capacity == 0) return false;
    // As with the current directory, a result that does not fit is the size needed.
    const DWORD length = GetFullPathNameA(path, capacity, buffer, nullptr);
    return length != 0 && length < capacity;
}

bool currentDirectory(char* buffer, std::uint32_t capacity) {
    if (buffer == nullptr || capacity == 0) return false;
    // Too small a buffer makes the call return the size it needs, terminator
    // included, so any result that does not fit below capacity is a failure.
    const DWORD length = GetCurrentDirectoryA(capacity, buffer);
    return length != 0 && length < capacity;
}

}  // namespace tl2::platform
