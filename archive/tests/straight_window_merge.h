// A merge whose compaction moves megabytes in straight windows: 1.2 MB
// replaced by a few bytes before movingBytes that move down into the gap,
// revision 1 patched to 2.
#pragma once

#include <cstdint>

#include "archive_builder.h"

namespace tl2::test {

ArchiveBuilder straightWindowInstalled(std::uint32_t movingBytes);
ArchiveBuilder straightWindowPatch();

}  // namespace tl2::test
