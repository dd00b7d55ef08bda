// Edits of an existing archive that a failure cannot leave half done: they
// run under the archive's journal (tl2/journal.h), which holds its size, its
// header and its bytes from the index offset on until the edit is flushed and
// on the disk. An edit that fails is undone from it at once, or by the next
// edit open where the disk does not allow that now.
#pragma once

#include <tl2/archive.h>

#include <functional>
#include <string>

namespace tl2arc {

// Opens the archive at path for editing (which finishes or undoes a pending
// journal first), lets edit change it, and flushes it. Throws a ToolError
// when the journal cannot be written (nothing changed then) or the flush
// fails, and lets what edit throws through, each after the edit was undone.
void editUndoably(tl2::ArchiveSystem& system, const std::string& path,
                  const std::function<void(tl2::Archive&)>& edit);

}  // namespace tl2arc
