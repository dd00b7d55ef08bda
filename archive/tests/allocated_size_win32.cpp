/*
 * Asks Windows for a file's allocated size through a short-lived handle, giving nothing when the
 * open or the query fails.
 */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "allocated_size.h"

namespace tl2::test {

std::optional<std::uint64_t> allocatedBytes(const std::string& path) {
    // Asking only for attributes and sharing everything lets this work while others hold the file
    // open.
    const HANDLE file = CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    FILE_STANDARD_INFO info{};
    const bool known =
        GetFileInformationByHandleEx(file, FileStandardInfo, &info, sizeof info) != 0;
    CloseHandle(file);
    if (!known) return std::nullopt;
    return static_cast<std::uint64_t>(info.AllocationSize.QuadPart);
}

}  // namespace tl2::test
