// The merge of a patch archive into its installed archive, with the windows
// kept alive while it runs and a progress window for the compaction.
#pragma once

#include <tl2/archive.h>

#include <cstdint>

#include "patch_control.h"
#include "ui.h"

namespace tl2::patcher {

// Merges the patch archive at entry.source into the installed archive at
// entry.destination (the merge shared with the archive tool), pumping
// messages after each entry and during a large entry's copy. The compaction
// shows a progress window with both paths. False when any step of the merge
// failed; the caller tells the user.
bool applyArchivePatch(Ui& ui, ArchiveSystem& archives, const FileEntry& entry);

// What the compaction's progress callback is handed as its context.
struct CompactionView {
    Ui& ui;
    ProgressWindow& window;
};

// The compaction's progress: the bar's range is the entry count / 256 and its
// position the place / 256 (both rounded down, 16 bits), so that it moves
// once per 256 entries; then messages are pumped. context is a CompactionView.
void compactProgress(std::int32_t place, std::int32_t count, const char* name, void* context);

}  // namespace tl2::patcher
