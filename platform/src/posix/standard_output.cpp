// Standard output on POSIX systems. The handle is the descriptor plus one, so
// that null stands for a process without standard output.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "tl2/platform/system.h"

namespace tl2::platform {
namespace {

int descriptorOf(void* handle) {
    return static_cast<int>(reinterpret_cast<std::intptr_t>(handle) - 1);
}

// False when the reader has gone (EPIPE) or another error stopped the write.
bool writeAll(int fd, const char* data, std::uint32_t count, bool* brokenPipe) {
    while (count > 0) {
        const ssize_t n = ::write(fd, data, count);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            *brokenPipe = n < 0 && errno == EPIPE;
            return false;
        }
        data += n;
        count -= static_cast<std::uint32_t>(n);
    }
    return true;
}

bool isPending(int signal) {
    sigset_t pending;
    sigemptyset(&pending);
    return ::sigpending(&pending) == 0 && sigismember(&pending, signal) == 1;
}

// Takes a SIGPIPE pending on this thread without waiting.
void consumePendingPipeSignal(const sigset_t& pipeOnly) {
    const timespec noWait{};
    while (::sigtimedwait(&pipeOnly, nullptr, &noWait) < 0 && errno == EINTR) {
    }
}

}  // namespace

void* standardOutputHandle() {
    if (::fcntl(STDOUT_FILENO, F_GETFD) == -1) return nullptr;
    return reinterpret_cast<void*>(static_cast<std::intptr_t>(STDOUT_FILENO) + 1);
}

// A write to a closed pipe raises SIGPIPE, which would end the process. A
// library must not change the process's disposition, so the signal is blocked
// on this thread for the write and taken if the write raised it.
void writeIgnoringErrors(void* handle, const void* data, std::uint32_t count) {
    if (handle == nullptr || data == nullptr) return;
    sigset_t pipeOnly;
    sigset_t previous;
    sigemptyset(&pipeOnly);
    sigaddset(&pipeOnly, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipeOnly, &previous);
    const bool pendingBefore = isPending(SIGPIPE);

    bool brokenPipe = false;
    writeAll(descriptorOf(handle), static_cast<const char*>(data), count, &brokenPipe);
    if (brokenPipe && !pendingBefore) consumePendingPipeSignal(pipeOnly);

    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

}  // namespace tl2::platform
