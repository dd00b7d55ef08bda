#include <tl2/held.h>
#include <tl2/merge_recovery.h>
#include <tl2/recoverable_compaction.h>

#include <memory>

#include "archive_file.h"
#include "interface_guard.h"
#include "merge_side_file.h"
#include "side_file_compaction.h"

namespace tl2 {
namespace {

// The caller's progress callback for the compaction's hooks; there are no
// entries to merge.
class CompactionProgressOnly final : public MergeObserver {
public:
    CompactionProgressOnly(CompressCallback callback, void* context)
        : progress_{callback, context} {}
    void entryCopying(std::uint64_t, std::uint64_t) override {}
    void entryMerged(std::int32_t, std::int32_t) override {}
    CompactionProgress compactionStarting() override { return progress_; }
    void compactionFinished() override {}

private:
    const CompactionProgress progress_;
};

// True when the archive was compacted and synced; the side file, written
// before anything changed, then still to go.
bool compactUnder(ArchiveFile& archive, MergeSideFile& sideFile, CompressCallback callback,
                  void* context) noexcept {
    try {
        CompactionProgressOnly observer(callback, context);
        return compactKeeping(archive, {&sideFile, true}, observer);
    } catch (...) {
        archive.refuseFlushes();
        return false;
    }
}

bool failedAt(MergeFailure step, MergeFailure& failure) {
    failure = step;
    return false;
}

}  // namespace

MergeFailure compactRecoverably(ArchiveSystem& system, const char* path, CompressCallback callback,
                                void* context) {
    MergeFailure failure = MergeFailure::compact;
    guarded("compactRecoverably", [&] {
        notNull(callback);
        Archive* raw = nullptr;
        if (!system.openEdit2(notNull(path), &raw))
            return failedAt(MergeFailure::openInstalled, failure);
        Held<Archive> archive(raw);
        auto* file = dynamic_cast<ArchiveFile*>(raw);
        if (file == nullptr) return failedAt(MergeFailure::openInstalled, failure);
        // Nothing is appended: the side file keeps the size and the header.
        const std::unique_ptr<MergeSideFile> sideFile =
            MergeSideFile::create(path, *file, MergeSideFile::Changes::behindTheEnd);
        if (!sideFile) return failedAt(MergeFailure::sideFile, failure);
        const bool compacted = compactUnder(*file, *sideFile, callback, context);
        archive.reset();
        if (!compacted) {
            sideFile->close();
            static_cast<void>(recoverPendingMerge(path));
            return false;
        }
        // Final and on the disk; a side file that cannot go would only be
        // finished again, to the same bytes, by the next edit open.
        static_cast<void>(sideFile->remove());
        failure = MergeFailure::none;
        return true;
    });
    return failure;
}

}  // namespace tl2
