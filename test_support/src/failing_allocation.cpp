/*
 * Replaces the global operator new and delete with versions that count the calls and can fail a
 * chosen one. The new forms go through allocate or allocateAligned, which ask failsNow before they
 * touch the heap, and the delete forms go through the matching release. A plan is set by arm,
 * counted down by failsNow and taken away by disarm, all under planMutex. Code that holds this
 * mutex must not call operator new, which could try to lock it again.
 */
#include "tl2/failing_allocation.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <new>

#ifdef _WIN32
#include <malloc.h>  // _aligned_malloc
#endif

#include "allocation_faults.h"

namespace tl2::test {
namespace {

// What is to fail. Allocations look at `armed` alone until a plan exists, so
// the idle cost is one atomic load and the count; the plan itself changes
// under the mutex.
struct Plan {
    std::size_t minimumSize = 0;
    int callsLeft = 0;  // counts down to the failing call; 0 once it failed
    bool lasting = false;
    bool failed = false;
};

std::atomic<bool> armed{false};
std::atomic<std::size_t> allocations{0};
std::mutex planMutex;
Plan plan;

// With failAllocationFrom(3, false), callsLeft goes from 3 to 2 to 1 to 0: the first two calls
// pass, and the third sets failed and returns true.
bool failsNow(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (!armed.load(std::memory_order_acquire)) return false;
    std::lock_guard guard(planMutex);
    // After the planned failure a lasting plan fails each later call whatever its size. A single
    // failure lets them pass, which also covers a thread that read armed just before it was
    // cleared.
    if (plan.failed) return plan.lasting;
    // callsLeft is 0 here when another thread disarmed the plan between the test of armed and the
    // lock. Calls below the minimum size do not count down.
    if (plan.callsLeft == 0 || size < plan.minimumSize) return false;
    if (--plan.callsLeft > 0) return false;
    plan.failed = true;
    // Sends later calls back to the path without the lock; failed stays set in the plan for disarm
    // to report.
    if (!plan.lasting) armed = false;
    return true;
}

void arm(const Plan& planned) {
    std::lock_guard guard(planMutex);
    plan = planned;
    armed = true;
}

// Reports and resets in one step, so a second call in a row returns false.
bool disarm() {
    std::lock_guard guard(planMutex);
    armed = false;
    const bool failed = plan.failed;
    plan = Plan{};
    return failed;
}

void* allocate(std::size_t size) {
    if (failsNow(size)) throw std::bad_alloc();
    // malloc may return null for zero bytes, which would look like a lack of memory, so at least
    // one byte is requested.
    if (void* memory = std::malloc(size == 0 ? 1 : size)) return memory;
    throw std::bad_alloc();
}

void* allocateAligned(std::size_t size, std::align_val_t alignment) {
    if (failsNow(size)) throw std::bad_alloc();
    const auto bytes = static_cast<std::size_t>(alignment);
#ifdef _WIN32
    void* memory = _aligned_malloc(size == 0 ? 1 : size, bytes);
#else
    void* memory = nullptr;
    // posix_memalign requires a multiple of the pointer size, so smaller alignments are raised:
    // with 8-byte pointers, 4 becomes 8.
    if (posix_memalign(&memory, bytes < sizeof(void*) ? sizeof(void*) : bytes,
                       size == 0 ? 1 : size) != 0) {
        memory = nullptr;
    }
#endif
    if (memory == nullptr) throw std::bad_alloc();
    return memory;
}

void release(void* memory) noexcept {
    std::free(memory);
}

void releaseAligned(void* memory) noexcept {
#ifdef _WIN32
    // Blocks from _aligned_malloc must not be passed to free, so aligned and plain blocks need
    // separate release paths.
    _aligned_free(memory);
#else
    std::free(memory);
#endif
}

// The sweeps reach this program's heap through the hook.
void planForSweep(int nth, bool lasting) {
    failAllocationFrom(nth, lasting);
}

const bool registered = registerAllocationFaults({&planForSweep, &plannedAllocationFailed});

}  // namespace

void failNextAllocationOfAtLeast(std::size_t bytes) {
    // A count of 1 makes the first large enough call fail; smaller ones leave the count as it is.
    arm({bytes, 1, false, false});
}

void failAllocationFrom(int nth, bool lasting) {
    // A number below 1 names no call, so this only drops the plan in force.
    if (nth < 1) {
        disarm();
        return;
    }
    arm({0, nth, lasting, false});
}

bool plannedAllocationFailed() {
    return disarm();
}

std::size_t allocationsSoFar() {
    return allocations.load(std::memory_order_relaxed);
}

}  // namespace tl2::test

using tl2::test::allocate;
using tl2::test::allocateAligned;
using tl2::test::release;
using tl2::test::releaseAligned;

void* operator new(std::size_t size) {
    return allocate(size);
}

void* operator new[](std::size_t size) {
    return allocate(size);
}

void* operator new(std::size_t size, std::align_val_t alignment) {
    return allocateAligned(size, alignment);
}

void* operator new[](std::size_t size, std::align_val_t alignment) {
    return allocateAligned(size, alignment);
}

// The library's temporary buffers (std::stable_sort) come from the nothrow
// forms; they must come from the same heap as the deletes below free.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    // The exception has to become null here: one that left a noexcept function would end the
    // program.
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return allocate(size);
    } catch (...) {
        return nullptr;
    }
}

void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    try {
        return allocateAligned(size, alignment);
    } catch (...) {
        return nullptr;
    }
}

void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    try {
        return allocateAligned(size, alignment);
    } catch (...) {
        return nullptr;
    }
}

void operator delete(void* memory) noexcept {
    release(memory);
}

void operator delete[](void* memory) noexcept {
    release(memory);
}

void operator delete(void* memory, std::size_t) noexcept {
    release(memory);
}

void operator delete[](void* memory, std::size_t) noexcept {
    release(memory);
}

void operator delete(void* memory, const std::nothrow_t&) noexcept {
    release(memory);
}

void operator delete[](void* memory, const std::nothrow_t&) noexcept {
    release(memory);
}

void operator delete(void* memory, std::align_val_t) noexcept {
    releaseAligned(memory);
}

void operator delete[](void* memory, std::align_val_t) noexcept {
    releaseAligned(memory);
}

void operator delete(void* memory, std::size_t, std::align_val_t) noexcept {
    releaseAligned(memory);
}

void operator delete[](void* memory, std::size_t, std::align_val_t) noexcept {
    releaseAligned(memory);
}

void operator delete(void* memory, std::align_val_t, const std::nothrow_t&) noexcept {
    releaseAligned(memory);
}

void operator delete[](void* memory, std::align_val_t, const std::nothrow_t&) noexcept {
    releaseAligned(memory);
}
