// The rest of what the library and the patcher need of the operating system:
// committed pages, the clock, the debugger output, standard output and a
// re-entrant lock.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <thread>

namespace tl2::platform {

// Committed, zero-filled read-write pages of at least bytes bytes, or null.
// Given back with freePages and the same size.
void* allocatePages(std::size_t bytes);
void freePages(void* pages, std::size_t bytes);

// Pages from allocatePages, given back on every path: the transfer buffer
// of a copy. Empty (a null data, a size of 0) when the system had none.
class PageBuffer {
public:
    explicit PageBuffer(std::size_t bytes)
        : pages_(static_cast<unsigned char*>(allocatePages(bytes))),
          size_(pages_ != nullptr ? bytes : 0) {}
    ~PageBuffer() { freePages(pages_, size_); }
    PageBuffer(const PageBuffer&) = delete;
    PageBuffer& operator=(const PageBuffer&) = delete;

    unsigned char* data() const { return pages_; }
    std::size_t size() const { return size_; }
    std::span<unsigned char> bytes() const { return {pages_, size_}; }
    explicit operator bool() const { return pages_ != nullptr; }

private:
    unsigned char* pages_;
    std::size_t size_;
};

// The current system time as a FILETIME: 100 ns units since 1601-01-01 UTC.
std::uint64_t systemTimeAsFileTime();

// Writes one line (its text includes the line feed) to the debugger output:
// OutputDebugStringA on Windows, standard error on POSIX. A sink set with
// setDebugSink receives every line instead; null restores the default. The
// sink is called under a lock, one line at a time, and must not call
// debugOutput or setDebugSink; once setDebugSink returns, the previous sink
// is no longer called.
using DebugSink = void (*)(const char* line, void* context);
void debugOutput(const char* line);
void setDebugSink(DebugSink sink, void* context);

// The process's standard output as an opaque handle (invalid or null in a
// process without one) and a write to it whose failures are ignored. A closed
// pipe never kills the process, and the process's signal handling is left as
// it is.
void* standardOutputHandle();
void writeIgnoringErrors(void* handle, const void* data, std::uint32_t count);

// A re-entrant lock: a critical section on Windows, a recursive mutex on
// POSIX. Only the thread that holds it may unlock it.
class RecursiveMutex {
public:
    RecursiveMutex();
    ~RecursiveMutex();
    RecursiveMutex(const RecursiveMutex&) = delete;
    RecursiveMutex& operator=(const RecursiveMutex&) = delete;

    void lock();
    void unlock();

    // Whether the calling thread holds the lock, for the assertions of the
    // functions that require it. Costs a relaxed store per lock and unlock.
    bool heldByThisThread() const {
        return owner_.load(std::memory_order_relaxed) == std::this_thread::get_id();
    }

private:
    // Only the owner writes owner_ and depth_, so no other thread ever reads
    // its own id there.
    void noteEntered() {
        if (depth_++ == 0) owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    }
    void noteLeaving() {
        if (--depth_ == 0) owner_.store(std::thread::id(), std::memory_order_relaxed);
    }

    alignas(std::max_align_t) unsigned char storage_[64];
    std::atomic<std::thread::id> owner_{};
    std::uint32_t depth_ = 0;
};

}  // namespace tl2::platform
