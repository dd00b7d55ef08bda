#include "archive_patch.h"

#include <tl2/merge.h>

#include <memory>
#include <optional>

namespace tl2::patcher {
namespace {

class MergeView final : public MergeObserver {
public:
    MergeView(Ui& ui, const FileEntry& entry) : ui_(ui), entry_(entry) {}

    // Windows takes a window that has not answered for five seconds as hung,
    // and an entry of hundreds of MiB takes longer than that to copy.
    void entryCopying(std::uint64_t, std::uint64_t) override { ui_.pumpMessages(); }

    void entryMerged(std::int32_t, std::int32_t) override { ui_.pumpMessages(); }

    CompactionProgress compactionStarting() override {
        progress_ = ui_.openProgressWindow();
        progress_->setTexts(entry_.source, entry_.destination);
        ui_.pumpMessages();
        progress_->show();
        compaction_.emplace(CompactionView{ui_, *progress_});
        return {compactProgress, &*compaction_};
    }

    // A cancel confirmed during the compaction only hid the window: the
    // compaction always runs to its end.
    void compactionFinished() override {
        compaction_.reset();
        progress_->destroy();
        progress_.reset();
    }

private:
    Ui& ui_;
    const FileEntry& entry_;
    std::unique_ptr<ProgressWindow> progress_;
    std::optional<CompactionView> compaction_;
};

}  // namespace

bool applyArchivePatch(Ui& ui, ArchiveSystem& archives, const FileEntry& entry) {
    MergeView view(ui, entry);
    return static_cast<bool>(
        mergePatchArchive(archives, entry.destination.c_str(), entry.source.c_str(), view));
}

void compactProgress(std::int32_t place, std::int32_t count, const char* /*name*/, void* context) {
    const CompactionView& view = *static_cast<CompactionView*>(context);
    view.window.setRange(static_cast<std::uint16_t>(count / 256));
    view.window.setPosition(static_cast<std::uint16_t>(place / 256));
    view.ui.pumpMessages();
}

}  // namespace tl2::patcher
