// Recovery of an interrupted merge from its side file (merge_side_file.h).
// While entries were being merged only the header and the bytes from the
// saved ones on changed (behind the original end for a merge, from the index
// offset on for single commits), so the original header, those bytes and
// the original size bring the archive back. Once the
// compacting record is complete, the merged archive is on the disk and the
// compaction's plan follows from the merged index, saved in the side file or
// named there in the archive: the windows after the last intact progress
// mark are redone, and the final header and index written. Both ways can be
// cut short and simply run again. A merged index named in the archive is
// there until the archive is cut behind the packed index, which happens only
// once that index and its header are on the disk: an archive without the
// merged index is final when it has that header and ends behind that index.
#include <tl2/merge_recovery.h>
#include <tl2/platform/file.h>
#include <tl2/platform/system.h>

#include <memory>
#include <string>
#include <vector>

#include "checksum.h"
#include "compaction_plan.h"
#include "exact_io.h"
#include "format.h"
#include "merge_side_file.h"

namespace tl2 {
namespace {

std::unique_ptr<platform::File> openAlone(const std::string& path) {
    return platform::File::open(path.c_str(), platform::Access::readWrite, platform::Share::none,
                                platform::Disposition::openExisting);
}

// A side file left from another archive (a reinstalled one, say) must not be
// applied to this one: both name the archive's creation time.
bool belongsTo(platform::File& archive, const HeaderBytes& recorded) {
    HeaderBytes current;
    if (!readExact(archive, 0, current.data(), headerSize) || !hasArchiveMagic(current)) {
        return false;
    }
    return decodeHeader(current.data()).creationTime == decodeHeader(recorded.data()).creationTime;
}

// The saved bytes are the archive's last before its original end: from the
// index offset on for single commits, none for a merge, which appends
// behind the end.
bool rollBack(platform::File& archive, const PendingMerge& pending) {
    if (pending.originalTail.size() > pending.originalSize) return false;
    const std::uint64_t tailOffset = pending.originalSize - pending.originalTail.size();
    return writeExact(archive, tailOffset, pending.originalTail) &&
           writeExact(archive, 0, pending.originalHeader.data(), headerSize) &&
           archive.setEndOfFile(pending.originalSize);
}

class RecoverySteps final : public CompactionSteps {
public:
    explicit RecoverySteps(ProgressMarks& marks) : marks_(marks) {}
    void recordsStarting(std::int32_t, std::int32_t) override {}
    void recordsArrived(std::int32_t) override {}
    bool windowCopied(std::size_t window, std::span<const unsigned char> sources) override {
        return marks_.windowCopied(window, sources);
    }
    bool windowDone(std::size_t window) override { return marks_.windowDone(window); }

private:
    ProgressMarks& marks_;
};

HeaderBytes finalHeader(const HeaderBytes& targetHeader, std::uint64_t packedEnd) {
    ArchiveHeader header = decodeHeader(targetHeader.data());
    header.indexOffset = packedEnd;
    return encodeHeader(header);
}

// The header and index that the merge's last flush writes: records, the
// index in its order, with the new offsets of the plan. The file is cut
// behind them once they are on the disk.
bool writeFinalHeaderAndIndex(platform::File& archive, std::vector<IndexRecord>& records,
                              const CompactionPlan& plan, const HeaderBytes& targetHeader) {
    applyCompactionPlan(records, plan, plan.order.size());
    std::vector<unsigned char> index(recordSize * records.size());
    encodeRecords(records, index.data());
    return writeExact(archive, 0, finalHeader(targetHeader, plan.packedEnd).data(), headerSize) &&
           writeExact(archive, plan.packedEnd, index) && archive.sync() &&
           archive.setEndOfFile(plan.packedEnd + index.size());
}

// The merged index where the side file names it in the archive, when it is
// there whole.
bool readMergedIndex(platform::File& archive, PendingMerge& pending) {
    const PendingMerge::IndexInPlace& named = *pending.indexInPlace;
    const std::uint64_t offset = decodeHeader(pending.targetHeader.data()).indexOffset;
    std::uint64_t size = 0;
    if (!archive.size(&size) || size < offset || (size - offset) / recordSize < named.count) {
        return false;
    }
    std::vector<unsigned char> index(recordSize * named.count);
    if (!readExact(archive, offset, index) || crc32(index.data(), index.size()) != named.checksum) {
        return false;
    }
    pending.records.resize(named.count);
    decodeRecords(index.data(), pending.records);
    return true;
}

bool hasHeader(platform::File& archive, const HeaderBytes& expected) {
    HeaderBytes header;
    return readExact(archive, 0, header.data(), headerSize) && header == expected;
}

// The merged index is gone only once the archive was cut behind the packed
// one: the archive must then be final.
bool isFinal(platform::File& archive, const PendingMerge& pending) {
    const PendingMerge::IndexInPlace& named = *pending.indexInPlace;
    std::uint64_t size = 0;
    return hasHeader(archive, finalHeader(pending.targetHeader, named.packedEnd)) &&
           archive.size(&size) && size == named.packedEnd + recordSize * named.count;
}

// Where the compaction goes on. The final flush comes after the last window,
// so a final header on the disk means that every window is done, whatever
// the marks, which are not synced, say.
CompactionStart startOf(platform::File& archive, const CompactionPlan& plan,
                        const PendingMerge& pending) {
    if (hasHeader(archive, finalHeader(pending.targetHeader, plan.packedEnd))) {
        return {plan.windows.size(), nullptr};
    }
    return {pending.windowsDone, pending.savedCopy ? &*pending.savedCopy : nullptr};
}

bool rollForward(platform::File& archive, platform::File& sideFile, PendingMerge& pending) {
    if (pending.indexInPlace && !readMergedIndex(archive, pending)) {
        return isFinal(archive, pending);
    }
    const CompactionPlan plan = planCompaction(pending.records, true);
    ProgressMarks marks(sideFile, pending.marksOffset);
    RecoverySteps steps(marks);
    const platform::PageBuffer buffer(copyBufferSize);
    return buffer &&
           runCompactionPlan(archive, plan, startOf(archive, plan, pending), buffer.bytes(),
                             steps) &&
           writeFinalHeaderAndIndex(archive, pending.records, plan, pending.targetHeader);
}

bool recoverArchive(const char* archivePath, platform::File& sideFile, PendingMerge& pending) {
    auto archive = openAlone(archivePath);
    if (!archive || !belongsTo(*archive, pending.originalHeader)) return false;
    const bool recovered = pending.phase == PendingMerge::Phase::merging
                               ? rollBack(*archive, pending)
                               : rollForward(*archive, sideFile, pending);
    return recovered && archive->sync();
}

bool sideFileExists(const char* archivePath) {
    return archivePath != nullptr && platform::pathExists(sideFilePathOf(archivePath).c_str());
}

MergeRecovery recoverFromSideFile(const char* archivePath) {
    if (!sideFileExists(archivePath)) return MergeRecovery::nothingPending;
    const std::string sidePath = sideFilePathOf(archivePath);
    auto sideFile = openAlone(sidePath);
    PendingMerge pending;
    if (!sideFile || !readPendingMerge(*sideFile, &pending)) return MergeRecovery::failed;
    MergeRecovery outcome = MergeRecovery::discarded;
    if (pending.phase != PendingMerge::Phase::incomplete) {
        if (!recoverArchive(archivePath, *sideFile, pending)) return MergeRecovery::failed;
        outcome = pending.phase == PendingMerge::Phase::merging ? MergeRecovery::rolledBack
                                                                : MergeRecovery::rolledForward;
    }
    // The archive is final and on the disk before its side file goes.
    sideFile.reset();
    if (!platform::deleteFile(sidePath.c_str()) || !platform::syncFolderOf(sidePath.c_str())) {
        return MergeRecovery::failed;
    }
    return outcome;
}

}  // namespace

bool hasPendingMerge(const char* archivePath) noexcept {
    try {
        return sideFileExists(archivePath);
    } catch (...) {
        // Memory ran out before the side file could be looked for: a merge
        // may be pending, and nothing may go ahead as if none were.
        return true;
    }
}

MergeRecovery recoverPendingMerge(const char* archivePath) {
    try {
        return recoverFromSideFile(archivePath);
    } catch (...) {
        // An allocation failed; the side file stays for another attempt.
        return MergeRecovery::failed;
    }
}

const char* describeMergeRecovery(MergeRecovery recovery) {
    switch (recovery) {
        case MergeRecovery::nothingPending:
            return "no interrupted merge, edit or compaction to recover";
        case MergeRecovery::discarded:
            return "an interrupted merge, edit or compaction had not changed the archive; its side "
                   "file was removed";
        case MergeRecovery::rolledBack:
            return "an interrupted merge, edit or compaction was undone: the archive is as it was "
                   "before it";
        case MergeRecovery::rolledForward:
            return "an interrupted merge or compaction was finished: the archive is as it makes it";
        case MergeRecovery::failed:
            return "an interrupted merge, edit or compaction could not be recovered; its side file "
                   "stays";
    }
    return "unknown";
}

}  // namespace tl2
