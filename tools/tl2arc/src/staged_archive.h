// A new archive built beside its target under a temporary name in the same
// folder, synced, and put in the target's place in one step only when it is
// complete; a failure on the way leaves the old file at the target as it was
// and takes the temporary away. A temporary that a run cut short left is
// told and left alone.
#pragma once

#include <string>

#include "console.h"
#include "library.h"

namespace tl2arc {

class StagedArchive {
public:
    // Throws ToolError when the temporary archive cannot be created; tells on
    // console's error stream each temporary that it finds beside the target.
    StagedArchive(tl2::ArchiveSystem& system, const std::string& target, const Console& console);
    // Deletes the temporary unless install succeeded.
    ~StagedArchive();
    StagedArchive(const StagedArchive&) = delete;
    StagedArchive& operator=(const StagedArchive&) = delete;

    tl2::Archive& archive() const { return *archive_; }

    // Flushes, syncs and closes the archive and moves it over the target.
    void install();

private:
    std::string target_;
    std::string temporary_;
    Held<tl2::Archive> archive_;
    bool installed_ = false;
};

}  // namespace tl2arc
