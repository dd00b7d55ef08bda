/*
 * Two atomic flags, set by the probe thread just before and just after its call, let the test
 * thread tell by polling whether that call is blocked.
 */
#include "index_lock_probe.h"

#include <chrono>
#include <utility>

namespace tl2::test {
namespace {

bool waitUpTo10Seconds(const std::atomic<bool>& flag) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!flag && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return flag;
}

}  // namespace

IndexLockProbe::IndexLockProbe(Archive& archive)
    : IndexLockProbe([&archive] { archive.deleteEntry(0xFFFFFFFF, "no such entry", 0); }) {}

IndexLockProbe::IndexLockProbe(std::function<void()> call)
    : thread_([this, call = std::move(call)] {
          arrived_ = true;
          call();
          through_ = true;
      }) {}

IndexLockProbe::~IndexLockProbe() {
    thread_.join();
}

bool IndexLockProbe::stillWaiting() const {
    if (!waitUpTo10Seconds(arrived_)) return false;
    // Without this pause a call still passing through a free lock would look blocked.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return !through_;
}

bool IndexLockProbe::getsThrough() const {
    return waitUpTo10Seconds(through_);
}

}  // namespace tl2::test
