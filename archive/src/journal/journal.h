// The journaled-edit scope: every change to an archive that must survive a
// kill or a power loss (the merge, the recoverable compaction, the tool's
// edits) runs inside one. begin writes the journal's merging record and makes
// it durable with its folder entry, then marks the archive, before the
// archive's first change; startCompaction turns the journal to rolling
// forward; commit clears the mark once the archive is final and on the disk
// and removes the journal; recover undoes or finishes the change from it on
// failure. The format and its rules: journal_format.h.
#pragma once

#include <tl2/journal.h>
#include <tl2/platform/file.h>
#include <tl2/platform/system.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "compaction/compaction_plan.h"

namespace tl2 {

class ArchiveFile;
struct ProgressMark;

// Writes the progress marks and the copies of the compaction behind the
// compacting record, the first mark slot at offset, each with the syncs that order it
// against the moves: window k+1 overwrites window k's sources, so window k is
// on the disk before its mark, and its mark before window k+1 begins.
class ProgressMarks final : public CompactionWindowHooks {
public:
    ProgressMarks(platform::File& journal, platform::File& archive, std::uint64_t offset)
        : file_(journal), archive_(archive), offset_(offset) {}
    // Saves the window's sources, syncs them, then marks the window copied
    // and syncs that before its first move (rule 6).
    bool windowCopied(std::size_t window, std::span<const unsigned char> sources) override;
    bool windowMoving(std::size_t) override { return true; }
    // Syncs the archive, marks windowsDone = window + 1 and syncs that (rule 5).
    bool windowDone(std::size_t window) override;
    // Writes "no window done" into both slots, for the caller to sync (rule 5).
    bool writeFirst();

private:
    bool writeMark(ProgressMark mark);

    platform::File& file_;
    platform::File& archive_;
    std::uint64_t offset_;
};

class Journal {
public:
    // Where the change to come writes: a merge appends behind the archive's
    // end and leaves every byte before it as it is, while single commits
    // overwrite the index with their data. A compaction on its own writes
    // nothing before its first move.
    enum class Changes { behindTheEnd, fromTheIndex, onlyTheCompaction };

    // Creates the journal of the archive at archivePath, still unchanged and
    // open as archive, with its merging record, makes it durable (rule 1),
    // then marks the archive and syncs it (rule 8). Null when that fails;
    // nothing is left behind then (a mark that cannot be cleared again is
    // left with its journal, which undoes it), and nothing throws.
    static std::unique_ptr<Journal> begin(const char* archivePath, ArchiveFile& archive,
                                          Changes changes) noexcept;

    // The merged archive is flushed: syncs it (but for a compaction on its
    // own), then appends the compacting record, syncs it and gives the
    // archive the compacting mark (rule 3). The marks then go behind it.
    bool startCompaction(ArchiveFile& archive);
    // The compacting record names the merged index in the archive: the
    // archive is not cut behind the packed index before that is synced
    // (rule 4).
    bool needsMergedIndexInArchive() const { return indexInPlace_; }
    ProgressMarks& marks() { return *marks_; }

    // Every byte of the archive but its mark is final and on the disk: clears
    // the mark and syncs the archive, which commits the change (rule 8), then
    // removes the journal and makes that durable (rule 7). False only when the
    // mark could not be cleared; a journal that then cannot go is dropped by
    // recovery, which finds the archive unmarked.
    bool commit(ArchiveFile& archive) noexcept;

    // The change failed and the archive is released: undone or finished from
    // the journal where the disk allows; otherwise the journal stays for the
    // next edit open.
    JournalRecovery recover() noexcept;

private:
    Journal(std::string archivePath, std::unique_ptr<platform::File> file);

    // The pieces in which the large records (the index, the archive's tail)
    // are made and written, so that they are never held whole.
    static constexpr std::size_t pieceSize = 1u << 20;

    bool mark(ArchiveFile& archive);
    void close() {
        marks_.reset();
        file_.reset();
    }
    std::uint64_t indexChecksum(ArchiveFile& archive);
    std::optional<std::uint64_t> writeInPlaceRecord(ArchiveFile& archive, std::uint64_t checksum,
                                                    std::uint64_t packedEnd);

    std::string archivePath_;
    std::string path_;
    std::unique_ptr<platform::File> file_;
    // pieceSize bytes of pages, which cost nothing until a record touches
    // them: a merge's first record is a header's worth.
    platform::PageBuffer buffer_;
    std::uint64_t end_ = 0;  // where the next record goes
    Changes changes_ = Changes::behindTheEnd;
    bool indexInPlace_ = false;
    std::unique_ptr<ProgressMarks> marks_;
};

}  // namespace tl2
