/*
 * Runs the removal on its own thread and raises a flag once the call returns, so a held index lock
 * shows as a flag that stays down.
 */
#include "index_lock_probe.h"

#include <chrono>

namespace tl2::test {

// The flag is declared before the thread, so it is initialised before the thread can set it.
IndexLockProbe::IndexLockProbe(Archive& archive)
    : thread_([this, &archive] {
          archive.deleteEntry(0xFFFFFFFF, "no such entry", 0);
          through_ = true;
      }) {}

IndexLockProbe::~IndexLockProbe() {
    thread_.join();
}

bool IndexLockProbe::stillWaiting() const {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return !through_;
}

bool IndexLockProbe::getsThrough() const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!through_ && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return through_;
}

}  // namespace tl2::test
