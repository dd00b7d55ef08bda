// The reference count of a library object: atomic, because children of one
// archive (iterators, readers, writers) may hold and drop it on different
// threads.
#pragma once

#include <atomic>
#include <cstdint>

namespace tl2 {

class ReferenceCount {
public:
    void add() noexcept { count_.fetch_add(1, std::memory_order_relaxed); }

    // True when this released the last reference: the caller destroys the
    // object then.
    [[nodiscard]] bool release() noexcept {
        return count_.fetch_sub(1, std::memory_order_acq_rel) == 1;
    }

    // The references at this moment; meaningful only while no other thread
    // holds or drops the object.
    std::int32_t current() const noexcept { return count_.load(std::memory_order_acquire); }

private:
    std::atomic<std::int32_t> count_{1};
};

}  // namespace tl2
