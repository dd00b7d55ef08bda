// Pages, the clock and the debugger output on Windows.
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include "tl2/platform/system.h"

#include <windows.h>

#include "../debug_sink.h"
#include "tl2/platform/fault_injection.h"

namespace tl2::platform {

void* allocatePages(std::size_t bytes) {
    if (bytes == 0 || shouldFail(FaultPoint::pages)) return nullptr;
    // Committed pages arrive zero-filled.
    return VirtualAlloc(nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
}

void freePages(void* pages, std::size_t) {
    // MEM_RELEASE demands a size of 0 and frees the whole reservation, so pages must be the
    // address allocatePages returned.
    if (pages != nullptr) VirtualFree(pages, 0, MEM_RELEASE);
}

std::uint64_t systemTimeAsFileTime() {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    // The clock arrives as two 32-bit halves, counting 100 ns ticks since 1601.
    return (static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
}

void debugOutput(const char* line) {
    // A line the sink accepts does not reach the debugger as well.
    if (line == nullptr || detail::sendToDebugSink(line)) return;
    OutputDebugStringA(line);
}

}  // namespace tl2::platform
