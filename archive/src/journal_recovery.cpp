// Recovery of an interrupted merge, compaction or edit from its journal
// (journal_format.h).
// While entries were being merged only the header and the bytes from the
// saved ones on changed (behind the original end for a merge, from the index
// offset on for single commits), so the original header, those bytes and
// the original size bring the archive back. Once the
// compacting record is complete, the merged archive is on the disk and the
// compaction's plan follows from the merged index, saved in the journal or
// named there in the archive: the windows after the last intact progress
// mark are redone, and the final header and index written. Both ways can be
// cut short and simply run again. A merged index named in the archive is
// there until the archive is cut behind the packed index, which happens only
// once that index and its header are on the disk: an archive without the
// merged index is final when it has that header and ends behind that index.
#include <tl2/journal.h>
#include <tl2/platform/file.h>
#include <tl2/platform/system.h>

#include <memory>
#include <string>
#include <vector>

#include "checksum.h"
#include "compaction_plan.h"
#include "exact_io.h"
#include "format.h"
#include "journal.h"
#include "journal_format.h"

namespace tl2 {
namespace {

std::unique_ptr<platform::File> openAlone(const std::string& path) {
    return platform::File::open(path.c_str(), platform::Access::readWrite, platform::Share::none,
                                platform::Disposition::openExisting);
}

// A journal left from another archive (a reinstalled one, say) must not be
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
bool rollBack(platform::File& archive, const JournalContents& contents) {
    if (contents.originalTail.size() > contents.originalSize) return false;
    const std::uint64_t tailOffset = contents.originalSize - contents.originalTail.size();
    return writeExact(archive, tailOffset, contents.originalTail) &&
           writeExact(archive, 0, contents.originalHeader.data(), headerSize) &&
           archive.setEndOfFile(contents.originalSize);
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

// The merged index where the journal names it in the archive, when it is
// there whole.
bool readMergedIndex(platform::File& archive, JournalContents& contents) {
    const JournalContents::IndexInPlace& named = *contents.indexInPlace;
    const std::uint64_t offset = decodeHeader(contents.targetHeader.data()).indexOffset;
    std::uint64_t size = 0;
    if (!archive.size(&size) || size < offset || (size - offset) / recordSize < named.count) {
        return false;
    }
    std::vector<unsigned char> index(recordSize * named.count);
    if (!readExact(archive, offset, index) || crc32(index.data(), index.size()) != named.checksum) {
        return false;
    }
    contents.records.resize(named.count);
    decodeRecords(index.data(), contents.records);
    return true;
}

bool hasHeader(platform::File& archive, const HeaderBytes& expected) {
    HeaderBytes header;
    return readExact(archive, 0, header.data(), headerSize) && header == expected;
}

// The merged index is gone only once the archive was cut behind the packed
// one: the archive must then be final.
bool isFinal(platform::File& archive, const JournalContents& contents) {
    const JournalContents::IndexInPlace& named = *contents.indexInPlace;
    std::uint64_t size = 0;
    return hasHeader(archive, finalHeader(contents.targetHeader, named.packedEnd)) &&
           archive.size(&size) && size == named.packedEnd + recordSize * named.count;
}

// Where the compaction goes on. The final flush comes after the last window,
// so a final header on the disk means that every window is done, whatever
// the marks, which are not synced, say.
CompactionStart startOf(platform::File& archive, const CompactionPlan& plan,
                        const JournalContents& contents) {
    if (hasHeader(archive, finalHeader(contents.targetHeader, plan.packedEnd))) {
        return {plan.windows.size(), nullptr};
    }
    return {contents.windowsDone, contents.savedCopy ? &*contents.savedCopy : nullptr};
}

bool rollForward(platform::File& archive, platform::File& journal, JournalContents& contents) {
    if (contents.indexInPlace && !readMergedIndex(archive, contents)) {
        return isFinal(archive, contents);
    }
    const CompactionPlan plan = planCompaction(contents.records, true);
    ProgressMarks marks(journal, contents.marksOffset);
    RecoverySteps steps(marks);
    const platform::PageBuffer buffer(copyBufferSize);
    return buffer &&
           runCompactionPlan(archive, plan, startOf(archive, plan, contents), buffer.bytes(),
                             steps) &&
           writeFinalHeaderAndIndex(archive, contents.records, plan, contents.targetHeader);
}

bool recoverArchive(const char* archivePath, platform::File& journal, JournalContents& contents) {
    auto archive = openAlone(archivePath);
    if (!archive || !belongsTo(*archive, contents.originalHeader)) return false;
    const bool recovered = contents.phase == JournalContents::Phase::merging
                               ? rollBack(*archive, contents)
                               : rollForward(*archive, journal, contents);
    return recovered && archive->sync();
}

bool journalExists(const char* archivePath) {
    return archivePath != nullptr && platform::pathExists(journalPathOf(archivePath).c_str());
}

JournalRecovery recoverFromJournal(const char* archivePath) {
    if (!journalExists(archivePath)) return JournalRecovery::nothingPending;
    const std::string journalPath = journalPathOf(archivePath);
    auto journal = openAlone(journalPath);
    JournalContents contents;
    if (!journal || !readJournal(*journal, &contents)) return JournalRecovery::failed;
    JournalRecovery outcome = JournalRecovery::discarded;
    if (contents.phase != JournalContents::Phase::incomplete) {
        if (!recoverArchive(archivePath, *journal, contents)) return JournalRecovery::failed;
        outcome = contents.phase == JournalContents::Phase::merging
                      ? JournalRecovery::rolledBack
                      : JournalRecovery::rolledForward;
    }
    // The archive is final and on the disk before its journal goes.
    journal.reset();
    if (!platform::deleteFile(journalPath.c_str()) ||
        !platform::syncFolderOf(journalPath.c_str())) {
        return JournalRecovery::failed;
    }
    return outcome;
}

}  // namespace

bool hasJournal(const char* archivePath) noexcept {
    try {
        return journalExists(archivePath);
    } catch (...) {
        // Memory ran out before the journal could be looked for: a change
        // may be pending, and nothing may go ahead as if none were.
        return true;
    }
}

JournalRecovery recoverJournal(const char* archivePath) {
    try {
        return recoverFromJournal(archivePath);
    } catch (...) {
        // An allocation failed; the journal stays for another attempt.
        return JournalRecovery::failed;
    }
}

const char* describeJournalRecovery(JournalRecovery recovery) {
    switch (recovery) {
        case JournalRecovery::nothingPending:
            return "no interrupted merge, edit or compaction to recover";
        case JournalRecovery::discarded:
            return "an interrupted merge, edit or compaction had not changed the archive; its "
                   "journal "
                   "was removed";
        case JournalRecovery::rolledBack:
            return "an interrupted merge, edit or compaction was undone: the archive is as it was "
                   "before it";
        case JournalRecovery::rolledForward:
            return "an interrupted merge or compaction was finished: the archive is as it makes it";
        case JournalRecovery::failed:
            return "an interrupted merge, edit or compaction could not be recovered; its journal "
                   "stays";
    }
    return "unknown";
}

}  // namespace tl2
