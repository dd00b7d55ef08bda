// Checks of an index read from a file, so that a damaged or crafted archive is
// refused at its open instead of being read outside its regions, searched in
// a wrong order, or flushed over the real index. Each costs at most
// O(n log n), so indexes of millions of records open quickly.
#pragma once

#include <cstdint>
#include <span>

#include "format.h"

namespace tl2 {

// Every record's run lies in the data region [64, indexOffset].
bool runsInsideDataRegion(std::span<const IndexRecord> records, std::uint64_t indexOffset);

// Strictly ascending under the exact mask: sorted and no record twice.
bool strictlyAscending(std::span<const IndexRecord> records);

// No two non-empty runs share a byte. Records of size 0 occupy nothing.
// Throws std::bad_alloc when its work array cannot be allocated.
bool runsDisjoint(std::span<const IndexRecord> records);

}  // namespace tl2
