#include <sys/stat.h>

#include "allocated_size.h"

namespace tl2::test {

std::optional<std::uint64_t> allocatedBytes(const std::string& path) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) return std::nullopt;
    // st_blocks counts units of 512 bytes, whatever the file system's block size.
    return static_cast<std::uint64_t>(status.st_blocks) * 512u;
}

}  // namespace tl2::test
