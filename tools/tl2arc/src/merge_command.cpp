// merge: the patcher's own merge of a patch archive into an installed one,
// with progress bars for the entries and for the compaction.
#include <fmt/format.h>
#include <tl2/merge.h>

#include <optional>
#include <string>

#include "commands.h"
#include "language_text.h"
#include "library.h"
#include "name_text.h"
#include "progress_bar.h"
#include "tool_error.h"

namespace tl2arc {
namespace {

class MergeProgress final : public tl2::MergeObserver {
public:
    explicit MergeProgress(const Console& console) : console_(console) {}

    void entryCopying(std::uint64_t /*copied*/, std::uint64_t /*size*/) override {}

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

// "cannot open the patch archive", or for an entry's step
// "an entry could not be copied: NAME (type 3, language 0x0407)".
std::string failureText(const tl2::MergeResult& result) {
    std::string text = tl2::describeMergeFailure(result.failure);
    if (result.entryName[0] != '\0') {
        text += fmt::format(": {} (type {}, language {})", nameToText(result.entryName),
                            result.entryType, languageText(result.entryLanguage));
    }
    return text;
}

}  // namespace

void mergePatch(const std::string& installed, const std::string& patch, const Console& console) {
    const Held<tl2::ArchiveSystem> system = makeArchiveSystem();
    MergeProgress progress(console);
    const tl2::MergeResult result =
        tl2::mergePatchArchive(*system, installed.c_str(), patch.c_str(), progress);
    if (!result) {
        const bool patchAtFault = result.failure == tl2::MergeFailure::openPatch ||
                                  result.failure == tl2::MergeFailure::readPatch ||
                                  result.failure == tl2::MergeFailure::unmergeableEntry;
        throw ToolError(patchAtFault ? patch : installed, failureText(result));
    }
}

}  // namespace tl2arc
