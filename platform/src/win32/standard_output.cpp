/*
 * Finds the process's standard output and writes to it in full or until the first failure, which
 * the caller is not told of.
 */
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include "tl2/platform/system.h"

namespace tl2::platform {

// A GUI process has no standard output: the handle is then null.
void* standardOutputHandle() {
    HANDLE handle = GetStdHandle(STD_OUTPUT_HANDLE);
    return handle == INVALID_HANDLE_VALUE ? nullptr : handle;
}

void writeIgnoringErrors(void* handle, const void* data, std::uint32_t count) {
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE || data == nullptr) return;
    const auto* bytes = static_cast<const char*>(data);
    while (count > 0) {
        DWORD written = 0;
        // A call may write only part of the data; stopping at zero bytes keeps the loop from
        // spinning forever.
        if (!WriteFile(handle, bytes, count, &written, nullptr) || written == 0) return;
        bytes += written;
        count -= written;
    }
}

}  // namespace tl2::platform
