// merge: the patcher's own merge of a patch archive into an installed one,
// with progress bars for the entries and for the compaction.
#include <tl2/merge.h>

#include <optional>

#include "commands.h"
#include "library.h"
#include "progress_bar.h"
#include "tool_error.h"

namespace tl2arc {
namespace {

class MergeProgress final : public tl2::MergeObserver {
public:
    explicit MergeProgress(const Console& console) : console_(console) {}

    void entryMerged(std::int32_t merged, std::int32_t total) override {
        if (!entries_) entries_.emplace(console_, "merge  ");
        entries_->show(static_cast<std::uint64_t>(merged), static_cast<std::uint64_t>(total));
    }

    CompactionProgress compactionStarting() override {
        entries_.reset();
        compaction_.emplace(console_, "compact");
        return {showCompaction, &*compaction_};
    }

    void compactionFinished() override { compaction_.reset(); }

private:
    static void showCompaction(std::int32_t place, std::int32_t count, const char* /*name*/,
                               void* context) {
        static_cast<ProgressBar*>(context)->show(static_cast<std::uint64_t>(place) + 1,
                                                 static_cast<std::uint64_t>(count));
    }

    const Console& console_;
    std::optional<ProgressBar> entries_;
    std::optional<ProgressBar> compaction_;
};

}  // namespace

void mergePatch(const std::string& installed, const std::string& patch, const Console& console) {
    const Held<tl2::ArchiveSystem> system = makeArchiveSystem();
    // Opened once first, so that the common failures name their file and cause.
    openArchive(*system, patch, OpenMode::read);
    openArchive(*system, installed, OpenMode::edit);
    MergeProgress progress(console);
    if (!tl2::mergePatchArchive(*system, installed.c_str(), patch.c_str(), progress)) {
        throw ToolError(installed,
                        "the merge failed (an entry of " + patch +
                            " could not be copied, or the archive could not be written)");
    }
}

}  // namespace tl2arc
