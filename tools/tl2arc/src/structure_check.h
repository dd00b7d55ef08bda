// verify's view of a file: every problem the library's structure rules find,
// in words, and which opens the file passes. The rules are the library's own
// (tl2/raw_access.h), so verify can never disagree with an open.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "archive_image.h"

namespace tl2arc {

struct StructureReport {
    std::vector<std::string> problems;  // the first ones found, at most the limit
    std::size_t problemCount = 0;       // all of them
    bool archive = true;                // the file starts with an archive header
    bool readable = true;               // read and patch opens accept the file
    bool editable = true;               // an edit open accepts it
};

// Problems that refuse every open come before those that refuse only editing.
StructureReport checkStructure(const ArchiveImage& image, std::size_t limit);

// In a sound archive, the records that a merge refuses to copy and that the
// game cannot read as they lie: a compression id other than 0 (the patcher
// and the game register no handler), more bytes than an entry may hold.
std::vector<std::string> findMergeRefusals(const ArchiveImage& image);

// In a file whose index can be read, the bytes behind its last whole record,
// which every open ignores: what is left of a record in a file cut inside it.
// Says how many and where; none when the index ends in a whole record.
std::optional<std::string> describeIndexRemainder(const ArchiveImage& image);

// "NAME type T language LLLL" for messages.
std::string describeRecord(const tl2::IndexRecord& record);

}  // namespace tl2arc
