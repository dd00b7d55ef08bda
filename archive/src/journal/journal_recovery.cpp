// Recovery of an interrupted merge, compaction or edit from its journal
// (journal_format.h). An archive without the journal's mark is left as it
// is. While entries were being merged only the header and the bytes from the
// saved ones on changed (behind the original end for a merge, from the index
// offset on for single commits), so those bytes, the original size and then
// the original header bring the archive back. Once the compacting record is
// complete, the merged archive is on the disk and the compaction's plan
// follows from the merged index, saved in the journal or named there in the
// archive: the windows after the last progress mark are redone, and the end
// written as the merge writes it. Both ways can be cut short and simply run
// again. A merged index named in the archive is there until the archive is
// cut behind the packed index, which happens only once that index and its
// header are on the disk: an archive without the merged index lacks only the
// commit when it has that header and ends behind that index.
#include <tl2/journal.h>
#include <tl2/platform/file.h>
#include <tl2/platform/system.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/exact_io.h"
#include "compaction/compaction_plan.h"
#include "format/format.h"
#include "format/header_index_reader.h"
#include "format/header_index_writer.h"
#include "journal/checksum.h"
#include "journal/journal.h"
#include "journal/journal_checks.h"
#include "journal/journal_format.h"

namespace tl2 {
namespace {

std::unique_ptr<platform::File> openAlone(const std::string& path) {
    return platform::File::open(path.c_str(), platform::Access::readWrite, platform::Share::none,
                                platform::Disposition::openExisting);
}

// Recovery proper, or only its checks, which write nothing.
enum class Mode { recover, check };

std::unique_ptr<platform::File> openFor(const std::string& path, Mode mode) {
    if (mode == Mode::recover) return openAlone(path);
    return platform::File::open(path.c_str(), platform::Access::read, platform::Share::read,
                                platform::Disposition::openExisting);
}

JournalRefusal written(bool done) {
    return done ? JournalRefusal::none : JournalRefusal::writeFailed;
}

// The saved bytes are the archive's last before its original end: from the
// index offset on for single commits, none for a merge, which appends
// behind the end. The original header, without the mark, goes last, once
// everything else is on the disk (rule 8).
JournalRefusal rollBack(platform::File& archive, const JournalContents& contents, Mode mode) {
    if (const JournalRefusal refusal = checkRollBack(archive, contents);
        refusal != JournalRefusal::none || mode == Mode::check) {
        return refusal;
    }
    const std::uint64_t tailOffset = contents.originalSize - contents.originalTail.size();
    return written(writeExact(archive, tailOffset, contents.originalTail) &&
                   archive.setEndOfFile(contents.originalSize) && archive.sync() &&
                   writeExact(archive, 0, contents.originalHeader.data(), headerSize) &&
                   archive.sync());
}

HeaderBytes finalHeader(const HeaderBytes& targetHeader, std::uint64_t packedEnd) {
    ArchiveHeader header = decodeHeader(targetHeader.data());
    header.indexOffset = packedEnd;
    return encodeHeader(header);
}

// The commit: the final header without the mark, once every other byte of
// the archive is on the disk (rule 8).
bool clearMark(platform::File& archive, const HeaderBytes& final) {
    return writeExact(archive, 0, final.data(), headerSize) && archive.sync();
}

// The end of the merge's compaction, as the merge itself ends it: the final
// header (still marked) and the packed index, the cut behind them only once
// they are on the disk (rule 4), and the commit.
bool finish(platform::File& archive, std::vector<IndexRecord>& records, const CompactionPlan& plan,
            const HeaderBytes& targetHeader) {
    applyCompactionPlan(records, plan, plan.order.size());
    const HeaderBytes final = finalHeader(targetHeader, plan.packedEnd);
    const HeaderBytes marked = withJournalMark(final, JournalMark::compacting);
    FileOutput output(archive);
    return writeHeaderAndIndex(output, &marked, plan.packedEnd, records) && archive.sync() &&
           cutBehindIndex(output, plan.packedEnd, records.size()) && archive.sync() &&
           clearMark(archive, final);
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
    std::vector<IndexRecord> records(named.count);
    std::vector<unsigned char> index;
    if (!readRecordsAt(archive, offset, records, index) ||
        checksumOf(index.data(), index.size()) != named.checksum) {
        return false;
    }
    contents.records = std::move(records);
    return true;
}

// The header on the disk is expected, marked or not.
bool hasHeader(platform::File& archive, const HeaderBytes& expected) {
    HeaderBytes header;
    return readHeaderBytes(archive, header) &&
           withJournalMark(header, JournalMark::none) == expected;
}

// The merged index is gone only once the archive was cut behind the packed
// one, which follows the packed index and its header on the disk: the
// archive must then lack only the commit, with a packed index that passes
// the structure rules.
JournalRefusal checkFinal(platform::File& archive, const JournalContents& contents) {
    const JournalContents::IndexInPlace& named = *contents.indexInPlace;
    const HeaderBytes header = finalHeader(contents.targetHeader, named.packedEnd);
    std::uint64_t size = 0;
    if (!hasHeader(archive, header) || !archive.size(&size) || size < named.packedEnd ||
        (size - named.packedEnd) / recordSize != named.count ||
        (size - named.packedEnd) % recordSize != 0) {
        return JournalRefusal::indexMissing;
    }
    std::vector<IndexRecord> records(named.count);
    std::vector<unsigned char> index;
    if (!readRecordsAt(archive, named.packedEnd, records, index)) return JournalRefusal::unreadable;
    return checkPackedIndex(header, records);
}

// Where the compaction goes on: behind the last window whose mark is on the
// disk, which follows the window's moves on the disk (rule 5), from its copy
// where a mark says that its moves may have begun (rule 6). An archive
// without the compacting mark has not moved a byte (rule 3).
CompactionStart startOf(const JournalContents& contents, JournalMark mark) {
    if (mark != JournalMark::compacting) return {};
    return {contents.windowsDone, contents.nextCopied ? &*contents.savedCopy : nullptr};
}

// Beside the compacting mark, the marks and a copy that a mark names were on
// the disk before any move that follows them: unreadable, they were damaged
// later (rules 5 and 6).
bool progressDamaged(const JournalContents& contents, JournalMark mark) {
    return mark == JournalMark::compacting &&
           (!contents.marksWhole || (contents.nextCopied && !contents.savedCopy));
}

// Recovery's compaction begins as the merge's does: the archive says that
// bytes may move before the first one does (rule 3). A killed run's mark may
// be in the page cache alone, and is synced the same way (rule 9).
bool markCompacting(platform::File& archive) {
    HeaderBytes header;
    return readHeaderBytes(archive, header) &&
           writeExact(archive, 0, withJournalMark(header, JournalMark::compacting).data(),
                      headerSize) &&
           archive.sync();
}

// The windows still to move read their sources below the merged index, and
// once they are done the packed data lie below the packed end: an archive
// cut short before either is not the one the compaction started on (and the
// final index written behind its end would leave a hole of any size).
JournalRefusal checkStart(platform::File& archive, const CompactionPlan& plan,
                          const JournalContents& contents, CompactionStart start) {
    if (const JournalRefusal refusal = checkProgress(plan, start.window, start.savedCopy);
        refusal != JournalRefusal::none) {
        return refusal;
    }
    std::uint64_t size = 0;
    if (!archive.size(&size)) return JournalRefusal::unreadable;
    const bool movesLeft = start.window < plan.windows.size();
    const std::uint64_t dataEnd =
        movesLeft ? decodeHeader(contents.targetHeader.data()).indexOffset : plan.packedEnd;
    return size < dataEnd ? JournalRefusal::foreignArchive : JournalRefusal::none;
}

JournalRefusal rollForward(platform::File& archive, platform::File& journal,
                           JournalContents& contents, JournalMark mark, Mode mode) {
    if (contents.indexInPlace && !readMergedIndex(archive, contents)) {
        // The archive is cut behind the packed index only once every window moved.
        if (mark != JournalMark::compacting) return JournalRefusal::indexMissing;
        const JournalRefusal refusal = checkFinal(archive, contents);
        if (refusal != JournalRefusal::none || mode == Mode::check) return refusal;
        // A killed run's cut may be in the page cache alone, and the header
        // without the mark must not reach the disk before it (rule 9).
        return written(archive.sync() &&
                       clearMark(archive, finalHeader(contents.targetHeader,
                                                      contents.indexInPlace->packedEnd)));
    }
    if (const JournalRefusal refusal = checkMergedIndex(contents.targetHeader, contents.records);
        refusal != JournalRefusal::none) {
        return refusal;
    }
    if (progressDamaged(contents, mark)) return JournalRefusal::journalDamaged;
    const CompactionPlan plan = planCompaction(contents.records, true);
    const CompactionStart start = startOf(contents, mark);
    if (const JournalRefusal refusal = checkStart(archive, plan, contents, start);
        refusal != JournalRefusal::none || mode == Mode::check) {
        return refusal;
    }
    ProgressMarks marks(journal, archive, contents.marksOffset);
    // Without the compacting mark the slots may never have reached the disk.
    const bool marksReady =
        mark == JournalMark::compacting || (marks.writeFirst() && journal.sync());
    if (!marksReady || !markCompacting(archive)) return JournalRefusal::writeFailed;
    const platform::PageBuffer buffer(copyBufferSize);
    if (!buffer) return JournalRefusal::outOfMemory;
    return written(runCompactionPlan(archive, plan, start, buffer.bytes(), &marks, nullptr) &&
                   finish(archive, contents.records, plan, contents.targetHeader));
}

// What an archive without the journal's mark holds: the change's result
// once it was committed, else the archive as it was, its change rolled back
// or not begun (rule 8). Only the merging record names the archive as it was.
JournalRecovery unmarkedOutcome(platform::File& archive, const HeaderBytes& header,
                                const JournalContents& contents) {
    std::uint64_t size = 0;
    const bool asItWas = contents.phase == JournalContents::Phase::merging &&
                         header == contents.originalHeader && archive.size(&size) &&
                         size == contents.originalSize;
    return asItWas ? JournalRecovery::discarded : JournalRecovery::committed;
}

// An archive of the journal's own without the mark is not in the middle of a
// change and is left as it is; *outcome says what it holds.
JournalRefusal recoverArchive(const char* archivePath, platform::File& journal,
                              JournalContents& contents, Mode mode, JournalRecovery* outcome) {
    auto archive = openFor(archivePath, mode);
    if (!archive) return JournalRefusal::unreadable;
    if (const JournalRefusal refusal = checkOwner(*archive, contents);
        refusal != JournalRefusal::none) {
        return refusal;
    }
    HeaderBytes header;
    if (!readHeaderBytes(*archive, header)) return JournalRefusal::unreadable;
    if (hasJournalMark(header) && contents.compactionOfFirstMarkingFormat) {
        return JournalRefusal::earlierJournal;
    }
    if (!hasJournalMark(header)) {
        *outcome = unmarkedOutcome(*archive, header, contents);
        // A killed run may have written its unmarked header without the sync
        // behind it: the archive is on the disk before its journal goes (rule 9).
        return mode == Mode::recover ? written(archive->sync()) : JournalRefusal::none;
    }
    const bool merging = contents.phase == JournalContents::Phase::merging;
    const JournalMark mark = journalMarkOf(header);
    // Bytes may have moved, and without its compacting record the journal
    // cannot say where they came from (rule 3).
    if (merging && mark == JournalMark::compacting) return JournalRefusal::journalDamaged;
    *outcome = merging ? JournalRecovery::rolledBack : JournalRecovery::rolledForward;
    // No sync here: either way ends with a sync of its own last write.
    return merging ? rollBack(*archive, contents, mode)
                   : rollForward(*archive, journal, contents, mark, mode);
}

bool journalExists(const char* archivePath) {
    return archivePath != nullptr && platform::pathExists(journalPathOf(archivePath).c_str());
}

// A journal without a whole merging record was cut short before its sync,
// and the archive then never changed: it carries no mark (rules 1 and 8). A
// marked archive beside one is in the middle of a change whose journal was
// damaged after the fact, and is never taken for an untouched one; nor is an
// unmarked one beside a journal of the versions that did not mark it.
JournalRefusal checkTornJournal(const char* archivePath, const JournalContents& contents) {
    if (!platform::pathExists(archivePath)) return JournalRefusal::none;
    auto archive = openFor(archivePath, Mode::check);
    HeaderBytes header;
    if (!archive || !readHeaderBytes(*archive, header)) {
        return JournalRefusal::unreadable;
    }
    if (hasJournalMark(header)) return JournalRefusal::journalDamaged;
    return contents.predatesTheMark ? JournalRefusal::earlierJournal : JournalRefusal::none;
}

JournalRecovery recoverFromJournal(const char* archivePath, JournalRefusal& refusal) {
    if (!journalExists(archivePath)) return JournalRecovery::nothingPending;
    const std::string journalPath = journalPathOf(archivePath);
    auto journal = openAlone(journalPath);
    JournalContents contents;
    if (!journal || !readJournal(*journal, &contents)) {
        refusal = JournalRefusal::unreadable;
        return JournalRecovery::failed;
    }
    // A killed run may have left its last record in the page cache alone:
    // the journal is on the disk before recovery acts on what it read, or a
    // power loss during recovery could take back a record that its moves
    // already followed (rule 9).
    const bool torn = contents.phase == JournalContents::Phase::incomplete;
    if (!torn && !journal->sync()) {
        refusal = JournalRefusal::writeFailed;
        return JournalRecovery::failed;
    }
    JournalRecovery outcome = JournalRecovery::discarded;
    refusal = torn ? checkTornJournal(archivePath, contents)
                   : recoverArchive(archivePath, *journal, contents, Mode::recover, &outcome);
    if (refusal != JournalRefusal::none) return JournalRecovery::failed;
    // The archive is final and on the disk before its journal goes (rule 7).
    journal.reset();
    if (!platform::deleteFile(journalPath.c_str()) ||
        !platform::syncFolderOf(journalPath.c_str())) {
        refusal = JournalRefusal::writeFailed;
        return JournalRecovery::failed;
    }
    return outcome;
}

JournalRefusal checkJournalOf(const char* archivePath) {
    if (!journalExists(archivePath)) return JournalRefusal::none;
    auto journal = openFor(journalPathOf(archivePath), Mode::check);
    JournalContents contents;
    if (!journal || !readJournal(*journal, &contents)) return JournalRefusal::unreadable;
    if (contents.phase == JournalContents::Phase::incomplete) {
        return checkTornJournal(archivePath, contents);
    }
    JournalRecovery outcome = JournalRecovery::discarded;
    return recoverArchive(archivePath, *journal, contents, Mode::check, &outcome);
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

JournalRecovery recoverJournal(const char* archivePath, JournalRefusal* refusal) {
    JournalRefusal cause = JournalRefusal::none;
    JournalRecovery recovery = JournalRecovery::failed;
    try {
        recovery = recoverFromJournal(archivePath, cause);
    } catch (...) {
        // An allocation failed; the journal stays for another attempt.
        cause = JournalRefusal::outOfMemory;
    }
    if (refusal != nullptr) *refusal = cause;
    return recovery;
}

JournalRecovery recoverJournalOrSayWhy(const char* archivePath, const char* caller) noexcept {
    JournalRefusal refusal = JournalRefusal::none;
    const JournalRecovery recovery = recoverJournal(archivePath, &refusal);
    if (recovery != JournalRecovery::failed) return recovery;
    try {
        const std::string line =
            std::string(caller) + ": the journal " + journalPathOf(archivePath) +
            " of an interrupted change cannot be recovered: " + describeJournalRefusal(refusal) +
            ".\n";
        platform::debugOutput(line.c_str());
    } catch (...) {
        // Without memory for the line the failure still shows in the result.
    }
    return recovery;
}

JournalRefusal checkJournal(const char* archivePath) noexcept {
    try {
        return checkJournalOf(archivePath);
    } catch (...) {
        return JournalRefusal::outOfMemory;
    }
}

JournalRefusal discardForeignJournal(const char* archivePath) noexcept {
    const JournalRefusal refusal = checkJournal(archivePath);
    // An earlier version's journal cannot be told to be the archive's own:
    // the user who reinstalled the archive says it is not.
    if (refusal != JournalRefusal::foreignArchive && refusal != JournalRefusal::earlierJournal) {
        return refusal == JournalRefusal::none ? JournalRefusal::notForeign : refusal;
    }
    try {
        const std::string journalPath = journalPathOf(archivePath);
        const bool removed = platform::deleteFile(journalPath.c_str()) &&
                             platform::syncFolderOf(journalPath.c_str());
        return removed ? JournalRefusal::none : JournalRefusal::writeFailed;
    } catch (...) {
        return JournalRefusal::outOfMemory;
    }
}

const char* describeJournalRecovery(JournalRecovery recovery) {
    switch (recovery) {
        case JournalRecovery::nothingPending:
            return "no interrupted merge, edit or compaction to recover";
        case JournalRecovery::discarded:
            return "the archive was not in the middle of a change (its merge, edit or compaction "
                   "had finished or not begun); its journal was removed";
        case JournalRecovery::rolledBack:
            return "an interrupted merge, edit or compaction was undone: the archive is as it was "
                   "before it";
        case JournalRecovery::rolledForward:
            return "an interrupted merge or compaction was finished: the archive is as it makes it";
        case JournalRecovery::committed:
            return "an interrupted merge, edit or compaction had finished: the archive is as it "
                   "makes it; its journal was removed";
        case JournalRecovery::failed:
            return "an interrupted merge, edit or compaction could not be recovered; its journal "
                   "stays";
    }
    return "unknown";
}

}  // namespace tl2
