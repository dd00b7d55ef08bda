#include "undoable_edit.h"

#include <tl2/merge_recovery.h>

#include <memory>

#include "archive_file.h"
#include "library.h"
#include "merge_side_file.h"
#include "tool_error.h"

namespace tl2arc {
namespace {

// The side file with the archive's undo record, on the disk.
std::unique_ptr<tl2::MergeSideFile> writeUndoRecord(const std::string& path,
                                                    tl2::Archive& archive) {
    auto* file = dynamic_cast<tl2::ArchiveFile*>(&archive);
    std::unique_ptr<tl2::MergeSideFile> record =
        file != nullptr ? tl2::MergeSideFile::create(path.c_str(), *file,
                                                     tl2::MergeSideFile::Changes::fromTheIndex)
                        : nullptr;
    if (!record) {
        throw ToolError(path,
                        "cannot write the side file that makes the edit undoable; "
                        "nothing was changed");
    }
    return record;
}

// Flushed and on the disk, so that the record may go.
bool flushAndSync(tl2::Archive& archive) {
    return archive.flush() && dynamic_cast<tl2::ArchiveFile&>(archive).sync();
}

// The archive must be closed. Where the undo fails, the record stays for the
// next edit open.
void undo(const std::string& path, tl2::MergeSideFile& record) {
    record.close();
    static_cast<void>(tl2::recoverPendingMerge(path.c_str()));
}

}  // namespace

void editUndoably(tl2::ArchiveSystem& system, const std::string& path,
                  const std::function<void(tl2::Archive&)>& edit) {
    Held<tl2::Archive> target = openArchive(system, path, OpenMode::edit);
    const std::unique_ptr<tl2::MergeSideFile> record = writeUndoRecord(path, *target);
    bool written = false;
    try {
        edit(*target);
        written = flushAndSync(*target);
    } catch (...) {
        target.reset();
        undo(path, *record);
        throw;
    }
    target.reset();
    if (!written || !record->remove()) {
        undo(path, *record);
        throw ToolError(path, "cannot write the archive; the edit was undone");
    }
}

}  // namespace tl2arc
