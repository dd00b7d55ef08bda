#include <mutex>
#include <new>

#include "tl2/platform/system.h"

namespace tl2::platform {
namespace {

using Native = std::recursive_mutex;

Native& native(unsigned char* storage) {
    // The storage is declared as bytes; launder yields a valid pointer to the mutex living in
    // them.
    return *std::launder(reinterpret_cast<Native*>(storage));
}

}  // namespace

RecursiveMutex::RecursiveMutex() {
    static_assert(sizeof(Native) <= sizeof(storage_) &&
                  alignof(Native) <= alignof(std::max_align_t));
    new (storage_) Native();
}

RecursiveMutex::~RecursiveMutex() {
    native(storage_).~Native();
}

void RecursiveMutex::lock() {
    native(storage_).lock();
    noteEntered();
}

void RecursiveMutex::unlock() {
    noteLeaving();
    native(storage_).unlock();
}

}  // namespace tl2::platform
