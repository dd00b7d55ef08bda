// Fault sweeps: a scenario run again and again with the nth call of one kind
// failing, for n = 1, 2, ... until a run ends without reaching that call.
// Each kind is swept twice: once as a lasting failure (that call and every
// later one of its kind fail) and once as a transient one (only that call
// fails). A write fails as on a disk that fills up: the planned one puts the
// first half of its bytes, and, lasting, every later write fails whole. The sweep does not know how many calls a scenario makes, so it
// keeps working when the code under test makes more or fewer of them.
//
// The kinds are the platform layer's fault points and, in a program that
// links tl2_failing_allocation, a failing operator new.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace tl2::test {

enum class FaultKind {
    open,
    read,
    write,
    size,
    setEndOfFile,
    lock,
    sync,
    pages,
    remove,
    syncFolder,
    createFolder,
    partialWrite,
    allocation,
};

const char* nameOf(FaultKind kind);

// Every kind the platform layer fails on demand.
std::vector<FaultKind> platformFaultKinds();
// Those and the failing operator new.
std::vector<FaultKind> everyFaultKind();

// One run of a sweep.
struct FaultRun {
    FaultKind kind = FaultKind::open;
    int nth = 0;
    bool lasting = false;
    // The planned call came; false only for the sweep's last run of a kind,
    // which ran through without a fault.
    bool reached = false;
};

struct FaultScenario {
    std::string name;
    // Without faults: makes the files a run starts from.
    std::function<void()> prepare;
    // Under the planned fault: the work swept. It keeps what the check needs
    // and asserts nothing itself (an assertion allocates, and may fail by
    // plan); an exception that leaves it is reported as a failure.
    std::function<void()> run;
    // Without faults again: checks what the run left and returned.
    std::function<void(const FaultRun&)> check;
};

// Which failures each kind is swept with.
enum class FaultDurations { lastingAndTransient, transientOnly };

struct FaultSweepKinds {
    std::vector<FaultKind> kinds;
    FaultDurations durations = FaultDurations::lastingAndTransient;
};

// Sweeps scenario over each group of kinds and prints, per kind and
// duration, how many fault points the runs reached. A sweep that reaches no
// fault point at all, or a kind whose runs never end, fails the test.
void sweepFaults(const FaultScenario& scenario, const std::vector<FaultSweepKinds>& groups);

}  // namespace tl2::test
