// Pages, the clock and the debugger output on POSIX systems.
#include "tl2/platform/system.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>

#include "../debug_sink.h"
#include "tl2/platform/fault_injection.h"

namespace tl2::platform {

void* allocatePages(std::size_t bytes) {
    if (bytes == 0 || shouldFail(FaultPoint::pages)) return nullptr;
    // Anonymous mappings arrive zero-filled.
    void* pages =
        ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return pages == MAP_FAILED ? nullptr : pages;
}

void freePages(void* pages, std::size_t bytes) {
    if (pages != nullptr) ::munmap(pages, bytes);
}

std::uint64_t systemTimeAsFileTime() {
    constexpr std::uint64_t secondsFrom1601To1970 = 11644473600ull;
    constexpr std::uint64_t ticksPerSecond = 10'000'000ull;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return (static_cast<std::uint64_t>(now.tv_sec) + secondsFrom1601To1970) * ticksPerSecond +
           static_cast<std::uint64_t>(now.tv_nsec) / 100;
}

void debugOutput(const char* line) {
    if (line == nullptr || detail::sendToDebugSink(line)) return;
    // One write, so that lines of several threads or processes stay whole.
    while (::write(STDERR_FILENO, line, std::strlen(line)) < 0 && errno == EINTR) {
    }
}

}  // namespace tl2::platform
