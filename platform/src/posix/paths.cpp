/*
 * Carries out the operations that take a path instead of an open file: deleting, renaming, syncing
 * a folder, reading and setting times, and resolving paths. Each reports failure as false, and
 * null paths are refused before any system call. Deletions, renames and folder syncs are reported
 * to change recording only after the system call succeeded, so a failed one leaves no record. File
 * times cross this interface as FILETIME ticks of 100 ns and are converted to and from POSIX
 * seconds and nanoseconds here.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "../change_recording.h"
#include "tl2/platform/fault_injection.h"
#include "tl2/platform/file.h"

namespace tl2::platform {
namespace {

constexpr std::int64_t ticksPerSecond = 10'000'000;
// FILETIME's count at 1970-01-01, the start of POSIX time.
constexpr std::int64_t ticksTo1970 = 116'444'736'000'000'000;

// Times before 1970 give a negative tv_sec and a tv_nsec in [0, 1 s).
timespec timespecFromFileTime(std::uint64_t fileTime) {
    const auto ticks = static_cast<std::int64_t>(fileTime) - ticksTo1970;
    std::int64_t seconds = ticks / ticksPerSecond;
    std::int64_t fraction = ticks % ticksPerSecond;
    // Division truncates toward zero, so a time before 1970 needs a borrow: ticks of -1 give
    // seconds 0 and fraction -1, which become -1 and 9,999,999, or 999,999,900 ns.
    if (fraction < 0) {
        --seconds;
        fraction += ticksPerSecond;
    }
    timespec time{};
    time.tv_sec = static_cast<time_t>(seconds);
    time.tv_nsec = static_cast<long>(fraction * 100);
    return time;
}

// The parts of an absolute path with "." dropped and ".." taking back the
// part before it (never above the root), as Windows resolves them.
std::vector<std::string_view> resolvedParts(std::string_view path) {
    // The parts are views into the caller's string, which must outlive them. "/a/./b/../c" gives
    // "a" and "c".
    std::vector<std::string_view> parts;
    while (!path.empty()) {
        const std::size_t end = path.find('/');
        const std::string_view part = path.substr(0, end);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        if (end == std::string_view::npos) break;
        path.remove_prefix(end + 1);
    }
    return parts;
}

}  // namespace

// Unlike on Windows, this also succeeds while the file is open; the library
// deletes only files it has closed.
bool deleteFile(const char* path) {
    if (path == nullptr || shouldFail(FaultPoint::remove) || ::unlink(path) != 0) return false;
    recordDeletion(path);
    return true;
}

bool syncFolderOf(const char* path) {
    if (path == nullptr || shouldFail(FaultPoint::syncFolder)) return false;
    // A sync left out by plan counts as success for the caller but is not recorded.
    if (leavesOutThisSync()) return true;
    const std::string file(path);
    const auto slash = file.find_last_of('/');
    // "a.txt" gives ".", "/a.txt" gives "/" and "/d/a.txt" gives "/d".
    const std::string folder =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : file.substr(0, slash));
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    int result;
    do {
        result = ::fsync(fd);
    } while (result != 0 && errno == EINTR);
    ::close(fd);
    if (result != 0) return false;
    recordFolderSync(path);
    return true;
}

// False does not mean that nothing changed: when only the folder sync fails, the rename has
// already taken place and been recorded.
bool replaceFile(const char* from, const char* to) {
    if (from == nullptr || to == nullptr || ::rename(from, to) != 0) return false;
    recordRename(from, to);
    return syncFolderOf(to);
}

bool pathExists(const char* path) {
    struct stat status {};
    return path != nullptr && ::stat(path, &status) == 0;
}

// Compares device and inode, so two hard links, or a symbolic link and its target, count as the
// same file.
bool sameFile(const char* first, const char* second) {
    struct stat a {};
    struct stat b {};
    return first != nullptr && second != nullptr && ::stat(first, &a) == 0 &&
           ::stat(second, &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool modificationTime(const char* path, std::uint64_t* fileTime) {
    struct stat status {};
    if (path == nullptr || fileTime == nullptr || ::stat(path, &status) != 0) return false;
    const std::int64_t ticks = static_cast<std::int64_t>(status.st_mtim.tv_sec) * ticksPerSecond +
                               status.st_mtim.tv_nsec / 100 + ticksTo1970;
    // A time before FILETIME's start in 1601 has no unsigned form.
    if (ticks < 0) return false;
    *fileTime = static_cast<std::uint64_t>(ticks);
    return true;
}

bool setModificationTime(const char* path, std::uint64_t fileTime) {
    // The upper bound keeps the cast to a signed count in timespecFromFileTime from turning
    // negative.
    if (path == nullptr || fileTime > static_cast<std::uint64_t>(INT64_MAX)) return false;
    // The access time stays as it is.
    const timespec times[2] = {{0, UTIME_OMIT}, timespecFromFileTime(fileTime)};
    return ::utimensat(AT_FDCWD, path, times, 0) == 0;
}

bool createDirectory(const char* path) {
    return path != nullptr && !shouldFail(FaultPoint::createFolder) && ::mkdir(path, 0777) == 0;
}

// Works on the text alone apart from getcwd: the path need not exist, and symbolic links are not
// followed.
bool fullPath(const char* path, char* buffer, std::uint32_t capacity) {
    if (path == nullptr || buffer == nullptr || capacity == 0) return false;
    std::string joined;
    if (path[0] != '/') {
        char directory[PATH_MAX];
        if (::getcwd(directory, sizeof directory) == nullptr) return false;
        joined = directory;
        joined += '/';
    }
    joined += path;
    std::string result;
    for (const std::string_view part : resolvedParts(joined)) {
        result += '/';
        result += part;
    }
    // A final separator stays, as it does on Windows.
    if (result.empty() || joined.back() == '/') result += '/';
    // Equality fails too, since the terminating null needs a byte: "/a/b" needs a capacity of 5.
    // The buffer is untouched on failure.
    if (result.size() >= capacity) return false;
    std::memcpy(buffer, result.c_str(), result.size() + 1);
    return true;
}

bool currentDirectory(char* buffer, std::uint32_t capacity) {
    return buffer != nullptr && capacity != 0 && ::getcwd(buffer, capacity) != nullptr;
}

}  // namespace tl2::platform
