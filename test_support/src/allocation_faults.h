// How a fault sweep reaches the failing operator new of a program that links
// one (tl2/failing_allocation.h) without every program needing it.
#pragma once

namespace tl2::test {

struct AllocationFaults {
    void (*fail)(int nth, bool lasting);  // as failAllocationFrom
    bool (*failed)();                     // as plannedAllocationFailed
};

// Called once by the failing operator new's own file; returns true.
bool registerAllocationFaults(const AllocationFaults& faults);

// The registered hooks, or null in a program with the standard operator new.
const AllocationFaults* allocationFaults();

}  // namespace tl2::test
