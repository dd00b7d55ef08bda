#include "staged_archive.h"

#include <fmt/format.h>
#include <fmt/ostream.h>
#include <tl2/flush_to_disk.h>
#include <tl2/platform/file.h>

#include <filesystem>

#include "tool_error.h"

namespace tl2arc {
namespace {

// A name beside the target that no file holds yet, so that nothing of the
// user's is replaced by the build. A file at an earlier name is told, not
// taken over: it may be another run's, which closes its partial archive
// before it renames it (Windows renames no open file), so no open of ours
// can tell a run cut short from one about to put its archive in place.
std::string freeNameBeside(const std::string& target, const Console& console) {
    std::string name = target + ".partial";
    for (int suffix = 2; tl2::platform::pathExists(name.c_str()); ++suffix) {
        const std::string next = target + ".partial" + std::to_string(suffix);
        fmt::print(console.err,
                   "tl2arc: warning: {}: left by a run cut short (or in use by one running now); "
                   "building {} as {} instead. It may be deleted once no tl2arc builds {}\n",
                   name, target, next, target);
        name = next;
    }
    return name;
}

}  // namespace

StagedArchive::StagedArchive(tl2::ArchiveSystem& system, const std::string& target,
                             const Console& console)
    : target_(target) {
    refuseStandardStream(target);
    // Found before any input is read, and never told as a file left there.
    if (std::filesystem::is_directory(target)) {
        throw ToolError(target, "is a folder; the archive is a file, such as " +
                                    (std::filesystem::path(target) / "new.dat").string());
    }
    temporary_ = freeNameBeside(target, console);
    tl2::Archive* archive = nullptr;
    if (!system.createEdit2(temporary_.c_str(), &archive)) {
        throw ToolError(target, "cannot create the archive beside it as " + temporary_ +
                                    " (the folder is missing or not writable)");
    }
    archive_ = Held<tl2::Archive>(archive);
}

StagedArchive::~StagedArchive() {
    if (installed_) return;
    archive_.reset();
    tl2::platform::deleteFile(temporary_.c_str());
}

void StagedArchive::install() {
    // A commit that failed shows at the flush.
    if (!tl2::flushToDisk(archive_.get())) {
        throw ToolError(target_, "cannot write the archive; the file there was left as it was");
    }
    archive_.reset();
    if (tl2::platform::replaceFile(temporary_.c_str(), target_.c_str())) {
        installed_ = true;
        return;
    }
    if (!tl2::platform::pathExists(temporary_.c_str())) {
        installed_ = true;
        throw ToolError(target_, "the new archive is in place, but its folder could not be synced");
    }
    throw ToolError(target_,
                    "cannot put the new archive in place (in use, or a folder); the file there "
                    "was left as it was");
}

}  // namespace tl2arc
