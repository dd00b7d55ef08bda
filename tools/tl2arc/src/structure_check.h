// The structural checks of verify: the magic, an index offset inside the
// file and behind the header, an index in strictly ascending order, every
// data run inside the data region, and no two runs sharing a byte.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "archive_image.h"

namespace tl2arc {

struct StructureReport {
    std::vector<std::string> problems;  // the first ones found, at most the limit
    std::size_t problemCount = 0;       // all of them
};

StructureReport checkStructure(const ArchiveImage& image, std::size_t limit);

// "NAME type T language LLLL" for messages.
std::string describeRecord(const tl2::IndexRecord& record);

}  // namespace tl2arc
