#include "tl2/platform/fault_injection.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace tl2::platform {
namespace {

// One word per point, so that a plan changes and is consumed atomically:
// 0 = no plan, otherwise (calls left until the failing one) * 2 + persistent.
using Plan = std::uint64_t;
constexpr std::size_t pointCount = static_cast<std::size_t>(FaultPoint::partialWrite) + 1;

std::array<std::atomic<Plan>, pointCount> plans{};
std::array<std::atomic<bool>, pointCount> fired{};

std::atomic<Plan>& planOf(FaultPoint point) {
    return plans[static_cast<std::size_t>(point)];
}

std::atomic<bool>& firedAt(FaultPoint point) {
    return fired[static_cast<std::size_t>(point)];
}

Plan encode(std::uint64_t callsLeft, bool persistent) {
    return callsLeft * 2 + (persistent ? 1 : 0);
}

// The plan after one more call; a persistent plan that has fired stays armed.
Plan afterOneCall(Plan plan) {
    const std::uint64_t callsLeft = plan / 2;
    const bool persistent = (plan & 1) != 0;
    if (callsLeft > 1) return encode(callsLeft - 1, persistent);
    return persistent ? plan : 0;
}

}  // namespace

void injectFault(FaultPoint point, int nth, bool persistent) {
    firedAt(point).store(false);
    planOf(point).store(nth < 1 ? 0 : encode(static_cast<std::uint64_t>(nth), persistent));
}

void clearFaults() {
    for (auto& plan : plans) plan.store(0);
    for (auto& flag : fired) flag.store(false);
}

bool faultFired(FaultPoint point) {
    return firedAt(point).load();
}

bool shouldFail(FaultPoint point) {
    auto& slot = planOf(point);
    Plan plan = slot.load(std::memory_order_relaxed);
    while (plan != 0) {
        if (!slot.compare_exchange_weak(plan, afterOneCall(plan))) continue;
        const bool fails = plan / 2 == 1;
        if (fails) firedAt(point).store(true);
        return fails;
    }
    return false;
}

}  // namespace tl2::platform
