#include <sys/stat.h>
#include <unistd.h>

#include "tl2/platform/file.h"

namespace tl2::platform {

// Unlike on Windows, this also succeeds while the file is open; the library
// deletes only files it has closed.
bool deleteFile(const char* path) {
    return path != nullptr && ::unlink(path) == 0;
}

bool pathExists(const char* path) {
    struct stat status {};
    return path != nullptr && ::stat(path, &status) == 0;
}

bool currentDirectory(char* buffer, std::uint32_t capacity) {
    return buffer != nullptr && capacity != 0 && ::getcwd(buffer, capacity) != nullptr;
}

}  // namespace tl2::platform
