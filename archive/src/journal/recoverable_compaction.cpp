#include <tl2/held.h>
#include <tl2/journal.h>

#include <memory>

#include "base/interface_guard.h"
#include "file/archive_file.h"
#include "journal/journal.h"
#include "journal/journaled_compaction.h"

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

// True when the archive was compacted and synced; the journal, written
// before anything changed, then still to go.
bool compactUnder(ArchiveFile& archive, Journal& journal, CompressCallback callback,
                  void* context) noexcept {
    try {
        CompactionProgressOnly observer(callback, context);
        return compactKeeping(archive, {&journal, true}, observer);
    } catch (...) {
        archive.refuseFlushes();
        return false;
    }
}

// The compaction under a journal of the archive at path, which nothing
// else may hold open; throws where an allocation fails.
MergeFailure compactUnderJournal(ArchiveSystem& system, const char* path, CompressCallback callback,
                                 void* context) {
    Archive* raw = nullptr;
    if (!system.openEdit2(path, &raw)) return MergeFailure::openInstalled;
    Held<Archive> archive(raw);
    auto* file = dynamic_cast<ArchiveFile*>(raw);
    if (file == nullptr) return MergeFailure::openInstalled;
    // Nothing is appended: the journal keeps the size and the header.
    const std::unique_ptr<Journal> journal =
        Journal::begin(path, *file, Journal::Changes::onlyTheCompaction);
    if (!journal) return MergeFailure::journal;
    const bool committed =
        compactUnder(*file, *journal, callback, context) && journal->commit(*file);
    archive.reset();
    if (!committed) {
        static_cast<void>(journal->recover());
        return MergeFailure::compact;
    }
    return MergeFailure::none;
}

}  // namespace

MergeFailure compactRecoverably(ArchiveSystem& system, const char* path, CompressCallback callback,
                                void* context) {
    MergeFailure failure = MergeFailure::compact;
    guardedVoid("compactRecoverably", [&] {
        failure = compactUnderJournal(system, notNull(path), notNull(callback), context);
    });
    return failure;
}

}  // namespace tl2
