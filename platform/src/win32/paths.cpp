#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "../change_recording.h"
#include "system_path.h"
#include "tl2/platform/fault_injection.h"
#include "tl2/platform/file.h"

namespace tl2::platform {
namespace {

struct HandleCloser {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using ScopedHandle = std::unique_ptr<void, HandleCloser>;

// An existing file or directory (the flag lets a directory open), shared
// with every other open.
ScopedHandle openWithBackupSemantics(const char* path, DWORD access) {
    const SystemPath systemForm(path);
    if (systemForm.get() == nullptr) return nullptr;
    HANDLE handle = CreateFileW(systemForm.get(), access,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    return ScopedHandle(handle == INVALID_HANDLE_VALUE ? nullptr : handle);
}

// The folder that holds path: everything before its last separator, the
// root's own separator kept; the current directory for a bare name.
std::string folderOf(const char* path) {
    const std::string_view file(path);
    const std::size_t separator = file.find_last_of("\\/");
    if (separator == std::string_view::npos) return ".";
    const bool isRoot = separator == 0 || (separator == 2 && file[1] == ':');
    return std::string(file.substr(0, isRoot ? separator + 1 : separator));
}

// The answers of a file system that has no flush for a folder: a driver
// without a handler for the request (ERROR_INVALID_FUNCTION,
// ERROR_NOT_SUPPORTED) or, under Wine, a Unix file system whose fsync of a
// directory gives EINVAL (ERROR_INVALID_PARAMETER). There the entries are as
// durable as that file system makes them by itself, and refusing every change
// would leave the player no way to patch. Any other error (a failing disk, a
// volume gone, write protection) is a real failure.
bool isFlushUnsupported(DWORD error) {
    return error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED ||
           error == ERROR_INVALID_PARAMETER;
}

bool identify(const char* path, BY_HANDLE_FILE_INFORMATION* information) {
    // No data access, so that it opens whatever other handles hold the file.
    const ScopedHandle handle = openWithBackupSemantics(path, 0);
    return handle && GetFileInformationByHandle(handle.get(), information) != 0;
}

}  // namespace

bool deleteFile(const char* path) {
    const SystemPath systemForm(path);
    if (systemForm.get() == nullptr || shouldFail(FaultPoint::remove) ||
        DeleteFileW(systemForm.get()) == 0) {
        return false;
    }
    recordDeletion(path);
    return true;
}

// A folder's entries reach the disk with a flush of the folder itself: NTFS
// writes its log up to the folder's last change, Wine fsyncs the folder. The
// flush needs a handle with write access; a read-only one is refused.
bool syncFolderOf(const char* path) {
    if (path == nullptr || shouldFail(FaultPoint::syncFolder)) return false;
    if (leavesOutThisSync()) return true;
    // FILE_WRITE_DATA (adding a file, for a folder) is the least access that
    // the flush accepts.
    const ScopedHandle folder = openWithBackupSemantics(folderOf(path).c_str(), FILE_WRITE_DATA);
    if (!folder) return false;
    if (FlushFileBuffers(folder.get()) == 0 && !isFlushUnsupported(GetLastError())) return false;
    recordFolderSync(path);
    return true;
}

// Write-through: the call returns once the move is on the disk.
bool replaceFile(const char* from, const char* to) {
    const SystemPath systemFrom(from);
    const SystemPath systemTo(to);
    if (systemFrom.get() == nullptr || systemTo.get() == nullptr ||
        MoveFileExW(systemFrom.get(), systemTo.get(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) == 0) {
        return false;
    }
    recordRename(from, to);
    return syncFolderOf(to);
}

bool pathExists(const char* path) {
    const SystemPath systemForm(path);
    return systemForm.get() != nullptr &&
           GetFileAttributesW(systemForm.get()) != INVALID_FILE_ATTRIBUTES;
}

bool sameFile(const char* first, const char* second) {
    if (first == nullptr || second == nullptr) return false;
    BY_HANDLE_FILE_INFORMATION a{};
    BY_HANDLE_FILE_INFORMATION b{};
    return identify(first, &a) && identify(second, &b) &&
           a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
           a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

bool modificationTime(const char* path, std::uint64_t* fileTime) {
    const SystemPath systemForm(path);
    WIN32_FILE_ATTRIBUTE_DATA attributes{};
    if (systemForm.get() == nullptr || fileTime == nullptr ||
        GetFileAttributesExW(systemForm.get(), GetFileExInfoStandard, &attributes) == 0) {
        return false;
    }
    *fileTime = static_cast<std::uint64_t>(attributes.ftLastWriteTime.dwHighDateTime) << 32 |
                attributes.ftLastWriteTime.dwLowDateTime;
    return true;
}

bool setModificationTime(const char* path, std::uint64_t fileTime) {
    if (fileTime > static_cast<std::uint64_t>(INT64_MAX)) return false;
    const ScopedHandle handle = openWithBackupSemantics(path, FILE_WRITE_ATTRIBUTES);
    FILETIME time;
    time.dwLowDateTime = static_cast<DWORD>(fileTime);
    time.dwHighDateTime = static_cast<DWORD>(fileTime >> 32);
    return handle && SetFileTime(handle.get(), nullptr, nullptr, &time) != 0;
}

bool createDirectory(const char* path) {
    const SystemPath systemForm(path);
    return systemForm.get() != nullptr && !shouldFail(FaultPoint::createFolder) &&
           CreateDirectoryW(systemForm.get(), nullptr) != 0;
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
