#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <new>

#include "tl2/platform/system.h"

namespace tl2::platform {
namespace {

CRITICAL_SECTION& native(unsigned char* storage) {
    return *std::launder(reinterpret_cast<CRITICAL_SECTION*>(storage));
}

}  // namespace

RecursiveMutex::RecursiveMutex() {
    static_assert(sizeof(CRITICAL_SECTION) <= sizeof(storage_) &&
                  alignof(CRITICAL_SECTION) <= alignof(std::max_align_t));
    // The placement new only begins the object's lifetime; the section is unusable until it is
    // initialized.
    InitializeCriticalSection(new (storage_) CRITICAL_SECTION);
}

RecursiveMutex::~RecursiveMutex() {
    DeleteCriticalSection(&native(storage_));
}

void RecursiveMutex::lock() {
    EnterCriticalSection(&native(storage_));
    noteEntered();
}

void RecursiveMutex::unlock() {
    noteLeaving();
    LeaveCriticalSection(&native(storage_));
}

}  // namespace tl2::platform
