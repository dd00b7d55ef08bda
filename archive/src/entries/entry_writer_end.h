// Ending an entry writer from the library's own callers (the merge), which
// need what no interface operation offers: giving an entry up, and learning
// whether an entry entered its archive.
#pragma once

#include <tl2/archive.h>

namespace tl2 {

// Marks writer abandoned and drops the caller's reference: when its last
// reference goes, its memory is freed and its archive released, and nothing
// is written or entered into the index. writer must be one that createEntry
// made for compression id 0; for null or any other writer this returns false
// and does nothing. Never throws.
bool abandonEntryWriter(EntryWriter* writer) noexcept;

// Drops the caller's reference, which must be the writer's last, and so
// commits the entry. True only when the entry entered its archive's index;
// false for a failed commit (it also writes "Exception in drop.\n" and the
// archive's next flush reports the lost entry), for a writer that is still
// held elsewhere, and for null or any writer createEntry did not make for
// compression id 0, which is left alone. Never throws.
bool commitEntryWriter(EntryWriter* writer) noexcept;

}  // namespace tl2
