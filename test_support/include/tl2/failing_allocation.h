// Heap allocations that fail on demand, for the test programs that link the
// tl2_failing_allocation object library: it replaces the global operator new
// and delete in every form (plain, array, nothrow, sized, aligned), so that
// each block is freed by the heap that made it; other programs keep the
// standard ones.
//
// Thread safety: a plan may be made and consumed from any thread; each
// allocation counts once.
#pragma once

#include <cstddef>

namespace tl2::test {

// The next operator new of at least bytes bytes throws std::bad_alloc (the
// nothrow forms return null).
void failNextAllocationOfAtLeast(std::size_t bytes);

// The nth operator new from now on (1 = the next one) fails, of any size, and
// with lasting every later one too, until the plan is forgotten.
void failAllocationFrom(int nth, bool lasting);

// True when the planned failure has happened; forgets a plan, still waiting
// or lasting.
bool plannedAllocationFailed();

// How many times operator new has been called in this program, failed calls
// included: the difference over some work is what it asked of the heap.
std::size_t allocationsSoFar();

}  // namespace tl2::test
