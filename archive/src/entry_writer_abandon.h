// Giving up an entry that must not enter its archive, for the library's own
// callers (a merge whose copy failed): no interface operation offers it.
#pragma once

#include <tl2/archive.h>

namespace tl2 {

// Marks writer abandoned and drops the caller's reference: when its last
// reference goes, its memory is freed and its archive released, and nothing
// is written or entered into the index. writer must be one that createEntry
// made for compression id 0; for null or any other writer this returns false
// and does nothing. Never throws.
bool abandonEntryWriter(EntryWriter* writer) noexcept;

}  // namespace tl2
