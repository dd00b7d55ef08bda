// Record positions in the order of their records' data offsets, as the
// overlap check of an edit open and the compaction's plan both need it.
//
// A least-significant-digit radix sort of the positions alone, keyed by the
// offsets they point at: 8 bytes a record of work memory rather than the 16
// of offsets sorted beside positions, and linear time. Digits that are the
// same for every offset (the high ones, in a file of a few gigabytes) cost no
// pass, and positions already in offset order (an archive written in index
// order) cost one pass over them and nothing more. A few thousand positions
// or fewer go through a comparison sort instead, cheaper than the digits'
// counts.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "format/format.h"

namespace tl2 {

// Sorts positions (positions into records) by their records' dataOffset. The
// sort is stable: of equal offsets, positions keep the order they came in,
// so the caller chooses how ties fall by the order it passes. Throws
// std::bad_alloc, positions unchanged, when its work array cannot be had.
void sortByDataOffset(std::span<const IndexRecord> records, std::vector<std::int32_t>& positions);

}  // namespace tl2
