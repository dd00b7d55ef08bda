/*
 * Runs an edit through the library's journal and turns each failed result into a ToolError that
 * names the archive.
 */
#include "undoable_edit.h"

#include <tl2/journal.h>

#include "library.h"
#include "tool_error.h"

namespace tl2arc {

void editUndoably(tl2::ArchiveSystem& system, const std::string& path,
                  const std::function<void(tl2::Archive&)>& edit) {
    // The archive opened here goes straight into the journaled edit; what openArchive or edit
    // throws passes through uncaught.
    switch (tl2::editUnderJournal(path.c_str(), openArchive(system, path, OpenMode::edit), edit)) {
        case tl2::JournaledEditResult::done:
            return;
        case tl2::JournaledEditResult::journalNotWritten:
            throw ToolError(path,
                            "cannot write the journal that makes the edit undoable; "
                            "nothing was changed");
        case tl2::JournaledEditResult::notWritten:
            throw ToolError(path, "cannot write the archive; the edit was undone");
    }
}

}  // namespace tl2arc
