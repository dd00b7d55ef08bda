// The platform layer's side of change recording: each form's File::open,
// deleteFile, replaceFile and syncFolderOf report here.
#pragma once

#include <memory>

#include "tl2/platform/change_recording.h"
#include "tl2/platform/file.h"

namespace tl2::platform {

// The file as it is, or, while recording, wrapped so that its changes are
// recorded under path; created says that the open created or emptied it.
std::unique_ptr<File> recordedIfRecording(const char* path, bool created,
                                          std::unique_ptr<File> file);

void recordDeletion(const char* path);

void recordRename(const char* from, const char* to);

// True when this sync is to be left out by plan (see leaveOutSync); it counts
// only while recording.
bool leavesOutThisSync();

void recordFolderSync(const char* path);

}  // namespace tl2::platform
