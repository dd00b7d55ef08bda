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

// The compaction under a side file of the archive at path, which nothing
// else may hold open; throws where an allocation fails.
MergeFailure compactWithSideFile(ArchiveSystem& system, const char* path, CompressCallback callback,
                                 void* context) {
    Archive* raw = nullptr;
    if (!system.openEdit2(path, &raw)) return MergeFailure::openInstalled;
    Held<Archive> archive(raw);
    auto* file = dynamic_cast<ArchiveFile*>(raw);
    if (file == nullptr) return MergeFailure::openInstalled;
    // Nothing is appended: the side file keeps the size and the header.
    const std::unique_ptr<MergeSideFile> sideFile =
        MergeSideFile::create(path, *file, MergeSideFile::Changes::behindTheEnd);
    if (!sideFile) return MergeFailure::sideFile;
    const bool compacted = compactUnder(*file, *sideFile, callback, context);
    archive.reset();
    if (!compacted) {
        sideFile->close();
        static_cast<void>(recoverPendingMerge(path));
        return MergeFailure::compact;
    }
    // Final and on the disk; a side file that cannot go would only be
    // finished again, to the same bytes, by the next edit open.
    static_cast<void>(sideFile->remove());
    return MergeFailure::none;
}

}  // namespace

MergeFailure compactRecoverably(ArchiveSystem& system, const char* path, CompressCallback callback,
                                void* context) {
    MergeFailure failure = MergeFailure::compact;
    guardedVoid("compactRecoverably", [&] {
        failure = compactWithSideFile(system, notNull(path), notNull(callback), context);
    });
    return failure;
}

}  // namespace tl2
