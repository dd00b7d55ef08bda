/*
 * Replaces the global allocation functions with malloc and free, and lets a test plan one failure
 * by size. The plan sits in a shared atomic that operator new consults on each call; the array and
 * nothrow forms go through that same function, so a plan reaches them too. A test sets the plan,
 * runs the code, then asks whether it fired.
 */
#include "failing_allocation.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace tl2::test {
namespace {

std::atomic<std::size_t> failingSize{0};  // 0: no failure planned
std::atomic<bool> failed{false};

bool failsNow(std::size_t size) {
    std::size_t planned = failingSize.load();
    // The exchange lets just one thread take the plan. With 100 planned, a request for 64 passes,
    // the first for 128 fails and clears the plan, and the next succeeds.
    return planned != 0 && size >= planned && failingSize.compare_exchange_strong(planned, 0);
}

}  // namespace

void failNextAllocationOfAtLeast(std::size_t bytes) {
    // Cleared before the plan is set, so a failure on another thread right afterwards is not
    // erased.
    failed = false;
    failingSize = bytes;
}

bool plannedAllocationFailed() {
    failingSize = 0;
    return failed;
}

}  // namespace tl2::test

void* operator new(std::size_t size) {
    if (tl2::test::failsNow(size)) {
        tl2::test::failed = true;
        throw std::bad_alloc();
    }
    // malloc(0) may return null, which would look like exhausted memory.
    if (void* memory = std::malloc(size == 0 ? 1 : size)) {
        return memory;
    }
    throw std::bad_alloc();
}

void* operator new[](std::size_t size) {
    return operator new(size);
}

void operator delete(void* memory) noexcept {
    std::free(memory);
}

void operator delete[](void* memory) noexcept {
    std::free(memory);
}

void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}

void operator delete[](void* memory, std::size_t) noexcept {
    std::free(memory);
}

// The library's temporary buffers (std::stable_sort) come from the nothrow
// forms; they must come from the same heap as the delete above frees.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return operator new(size);
    } catch (...) {
        return nullptr;
    }
}

void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
    return operator new(size, tag);
}

void operator delete(void* memory, const std::nothrow_t&) noexcept {
    std::free(memory);
}

void operator delete[](void* memory, const std::nothrow_t&) noexcept {
    std::free(memory);
}
