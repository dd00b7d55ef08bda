// Heap allocations that fail on demand, for the one test program that links
// failing_allocation.cpp: it replaces the global operator new, so it must stay
// out of every other program.
#pragma once

#include <cstddef>

namespace tl2::test {

// The next operator new of at least bytes bytes throws std::bad_alloc.
void failNextAllocationOfAtLeast(std::size_t bytes);

// True when the planned failure has happened; forgets a plan still waiting.
bool plannedAllocationFailed();

}  // namespace tl2::test
