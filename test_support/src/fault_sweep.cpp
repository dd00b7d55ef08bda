/*
 * Runs a scenario again and again, each time with a different call planned to fail, and has it
 * check what the run left. sweepFaults walks the kinds, sweepKind raises nth until a run ends
 * without its fault, and runOnce does one round: prepare, plan, run, end the plan, check. Platform
 * faults go through injectFault, heap failures through the hooks that registerAllocationFaults
 * stored. The plan must end before anything is asserted, since an assertion allocates and could
 * itself fail.
 */
#include "tl2/fault_sweep.h"

#include <gtest/gtest.h>
#include <tl2/platform/fault_injection.h>

#include <cstdio>
#include <string>

#include "allocation_faults.h"

namespace tl2::test {
namespace {

// More runs than any scenario here needs; a kind that gets there is taken for
// one whose runs never end without their fault.
constexpr int runLimit = 5000;

// The pointer sits in a function so that another file's static initializer can register its hooks,
// whatever order the files are initialized in.
const AllocationFaults*& registeredAllocationFaults() {
    static const AllocationFaults* faults = nullptr;
    return faults;
}

// The kinds begin with the platform's points, in their order.
platform::FaultPoint pointOf(FaultKind kind) {
    // The cast below needs both enums to run in step; a value inserted before partialWrite in only
    // one of them stops the build here.
    static_assert(static_cast<int>(FaultKind::partialWrite) ==
                  static_cast<int>(platform::FaultPoint::partialWrite));
    return static_cast<platform::FaultPoint>(static_cast<int>(kind));
}

// A write fails as on a disk that fills up: the planned one puts the first
// half of its bytes, and, lasting, every later one fails whole.
void planWrite(int nth, bool lasting) {
    // For nth = 3 the third write is planned to be partial and, when lasting, whole failures are
    // planned from the fourth on.
    platform::injectFault(platform::FaultPoint::partialWrite, nth);
    if (lasting) platform::injectFault(platform::FaultPoint::write, nth + 1, true);
}

void plan(FaultKind kind, int nth, bool lasting) {
    if (kind == FaultKind::allocation) {
        // The hooks are not null here, because sweepFaults skips this kind in a program that
        // registered none.
        allocationFaults()->fail(nth, lasting);
    } else if (kind == FaultKind::write) {
        planWrite(nth, lasting);
    } else {
        platform::injectFault(pointOf(kind), nth, lasting);
    }
}

// Forgets the plan; true when its fault came.
bool endPlan(FaultKind kind) {
    // Asking also forgets the plan, so the answer can be had only once per run.
    if (kind == FaultKind::allocation) return allocationFaults()->failed();
    // A write was planned at partialWrite, so that is the point to ask about, and before
    // clearFaults drops the plans.
    const FaultKind planned = kind == FaultKind::write ? FaultKind::partialWrite : kind;
    const bool reached = platform::faultFired(pointOf(planned));
    platform::clearFaults();
    return reached;
}

std::string describe(const FaultRun& run) {
    return std::string(run.lasting ? "lasting" : "transient") + " failure of " + nameOf(run.kind) +
           " call " + std::to_string(run.nth) + (run.reached ? "" : " (not reached)");
}

// Runs the scenario with the nth call of kind failing.
FaultRun runOnce(const FaultScenario& scenario, FaultKind kind, int nth, bool lasting) {
    // Preparing comes before the plan, so its own calls neither fail nor count towards nth.
    scenario.prepare();
    FaultRun run{kind, nth, lasting, false};
    bool escaped = false;
    plan(kind, nth, lasting);
    try {
        scenario.run();
    } catch (...) {
        // Only sets a flag, because the plan is still in force and reporting a failure now would
        // allocate.
        escaped = true;
    }
    run.reached = endPlan(kind);
    // Adds the run to failures reported below, for example "transient failure of read call 3".
    SCOPED_TRACE(describe(run));
    EXPECT_FALSE(escaped) << "an exception left the scenario";
    scenario.check(run);
    return run;
}

// The fault points one kind and duration reached: the runs until the first
// that ran through without its fault.
int sweepKind(const FaultScenario& scenario, FaultKind kind, bool lasting) {
    // If each run makes 4 calls of this kind, runs 1 to 4 meet their fault, run 5 does not, and
    // the result is 4.
    for (int nth = 1; nth <= runLimit; ++nth) {
        const FaultRun run = runOnce(scenario, kind, nth, lasting);
        if (!run.reached) return nth - 1;
        // A fatal assertion in check leaves only that function, so the sweep has to look for it
        // and stop.
        if (testing::Test::HasFatalFailure()) return nth;
    }
    ADD_FAILURE() << scenario.name << ": " << nameOf(kind) << " still failing after " << runLimit
                  << " runs";
    return runLimit;
}

}  // namespace

bool registerAllocationFaults(const AllocationFaults& faults) {
    // The static copy outlives the caller's temporary, so the stored pointer stays valid. A later
    // call would not replace the copy.
    static const AllocationFaults registered = faults;
    registeredAllocationFaults() = &registered;
    return true;
}

const AllocationFaults* allocationFaults() {
    return registeredAllocationFaults();
}

const char* nameOf(FaultKind kind) {
    switch (kind) {
        case FaultKind::open:
            return "open";
        case FaultKind::read:
            return "read";
        case FaultKind::write:
            return "write";
        case FaultKind::size:
            return "size";
        case FaultKind::setEndOfFile:
            return "set end";
        case FaultKind::lock:
            return "lock";
        case FaultKind::sync:
            return "sync";
        case FaultKind::pages:
            return "pages";
        case FaultKind::remove:
            return "delete";
        case FaultKind::syncFolder:
            return "folder sync";
        case FaultKind::createFolder:
            return "new folder";
        case FaultKind::partialWrite:
            return "part write";
        case FaultKind::allocation:
            return "new";
    }
    return "?";
}

std::vector<FaultKind> platformFaultKinds() {
    // partialWrite is not listed by itself, as the write kind is already planned through it.
    return {FaultKind::open,       FaultKind::read,         FaultKind::write,
            FaultKind::size,       FaultKind::setEndOfFile, FaultKind::lock,
            FaultKind::sync,       FaultKind::pages,        FaultKind::remove,
            FaultKind::syncFolder, FaultKind::createFolder};
}

std::vector<FaultKind> everyFaultKind() {
    std::vector<FaultKind> kinds = platformFaultKinds();
    kinds.push_back(FaultKind::allocation);
    return kinds;
}

void sweepFaults(const FaultScenario& scenario, const std::vector<FaultSweepKinds>& groups) {
    std::string summary;
    int total = 0;
    for (const FaultSweepKinds& group : groups) {
        for (const FaultKind kind : group.kinds) {
            if (kind == FaultKind::allocation && allocationFaults() == nullptr) {
                ADD_FAILURE() << "this program does not link the failing operator new";
                continue;
            }
            const bool bothDurations = group.durations == FaultDurations::lastingAndTransient;
            const int lasting = bothDurations ? sweepKind(scenario, kind, true) : 0;
            const int transient = sweepKind(scenario, kind, false);
            if (testing::Test::HasFatalFailure()) return;
            total += lasting + transient;
            // With 4 lasting and 5 transient points for read, the entry is "read 4+5" and total
            // grows by 9; a transient-only sweep shows "read 5".
            summary += std::string(summary.empty() ? "" : ", ") + nameOf(kind) + " " +
                       (bothDurations ? std::to_string(lasting) + "+" : "") +
                       std::to_string(transient);
        }
    }
    std::printf("[ sweep    ] %s: %d fault points (lasting+transient per kind: %s)\n",
                scenario.name.c_str(), total, summary.c_str());
    std::fflush(stdout);
    // With a total of zero no run met a fault, so the checks showed nothing about failures.
    EXPECT_GT(total, 0) << scenario.name << " reached no fault point at all";
}

}  // namespace tl2::test
