#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "../change_recording.h"
#include "tl2/platform/file.h"

namespace tl2::platform {

// Unlike on Windows, this also succeeds while the file is open; the library
// deletes only files it has closed.
bool deleteFile(const char* path) {
    if (path == nullptr || ::unlink(path) != 0) return false;
    recordDeletion(path);
    return true;
}

bool syncFolderOf(const char* path) {
    if (path == nullptr) return false;
    const std::string file(path);
    const auto slash = file.find_last_of('/');
    const std::string folder =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : file.substr(0, slash));
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    int result;
    do {
        result = ::fsync(fd);
    } while (result != 0 && errno == EINTR);
    ::close(fd);
    return result == 0;
}

bool pathExists(const char* path) {
    struct stat status {};
    return path != nullptr && ::stat(path, &status) == 0;
}

bool currentDirectory(char* buffer, std::uint32_t capacity) {
    return buffer != nullptr && capacity != 0 && ::getcwd(buffer, capacity) != nullptr;
}

}  // namespace tl2::platform
