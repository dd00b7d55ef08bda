// Edits of an existing archive that a failure cannot leave half done. A
// commit moves the header's index offset on the disk at once, and the index
// follows only with the flush: a flush that failed then would leave a file
// that opens as a sound archive without its entries. So before the edit's
// first change, the archive's undo record (its size, its header and its
// bytes from the index offset on) is written to the archive's side file and
// made durable; once the edit is flushed and the archive synced, the record
// goes. An edit that fails is undone from the record at once, or by the next
// edit open where the disk does not allow that now.
#pragma once

#include <tl2/archive.h>

#include <functional>
#include <string>

namespace tl2arc {

// Opens the archive at path for editing (which finishes or undoes a pending
// side file first), lets edit change it, and flushes it. Throws a ToolError
// when the record cannot be written (nothing changed then) or the flush
// fails, and lets what edit throws through, each after the edit was undone.
void editUndoably(tl2::ArchiveSystem& system, const std::string& path,
                  const std::function<void(tl2::Archive&)>& edit);

}  // namespace tl2arc
