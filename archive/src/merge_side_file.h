// The merge's side file: a few checksummed records appended one after the
// other, each [kind u32][crc32 u32][payload length u64][payload], the crc over
// kind, length and payload, integers little-endian.
//
//   merging     the archive's size, its header and its bytes from the index
//               offset to the end, before the merge's first change; synced
//               (with the folder) before the archive changes.
//   compacting  the header the merge will write (with the patch's revision)
//               and the index before the compaction, whose plan it fixes;
//               written after the merged archive is synced, and synced itself
//               before the first byte moves. In one of two forms:
//     in place  where the packed index will end before the merged one
//               begins, only that index's offset (in the header), its record
//               count and checksum, and the packed end: the compaction leaves
//               the merged index where the flush wrote it, and the archive is
//               cut behind the packed index only once that is on the disk;
//     copied    otherwise the merged index itself.
//   two slots for progress marks, the count of windows done; each mark goes
//               to the slot the last one did not use, so that a mark torn by
//               a crash leaves the one before it. Not synced.
//   a copy      of the sources of the last window that went through a copy,
//               its bytes first and then the record that names the window
//               and their length, so that the record is complete only once
//               the bytes are. Not synced.
#pragma once

#include <tl2/platform/file.h>
#include <tl2/platform/system.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "compaction.h"
#include "format.h"

namespace tl2 {

class ArchiveFile;

std::string sideFilePathOf(const char* archivePath);

// What a side file says, as far as its records are complete.
struct PendingMerge {
    enum class Phase { incomplete, merging, compacting };
    Phase phase = Phase::incomplete;
    // merging
    std::uint64_t originalSize = 0;
    HeaderBytes originalHeader{};
    std::vector<unsigned char> originalTail;  // the original bytes before originalSize
    // compacting
    HeaderBytes targetHeader{};
    // The merged index: read from the side file when copied there, or else
    // to be read from the archive and checked against this.
    std::vector<IndexRecord> records;
    struct IndexInPlace {
        std::uint64_t count = 0;
        std::uint32_t checksum = 0;
        std::uint64_t packedEnd = 0;
    };
    std::optional<IndexInPlace> indexInPlace;
    std::uint64_t marksOffset = 0;
    std::uint64_t windowsDone = 0;
    // The saved sources of window windowsDone, when it went through a copy.
    std::optional<std::vector<unsigned char>> savedCopy;
};

// Reads the side file; false when it cannot be read.
bool readPendingMerge(platform::File& sideFile, PendingMerge* pending);

// Writes the progress marks and the copies of the compaction behind the
// compacting record, which ends at offset.
class ProgressMarks final : public CompactionWindowObserver {
public:
    ProgressMarks(platform::File& sideFile, std::uint64_t offset)
        : file_(sideFile), offset_(offset) {}
    bool windowCopied(std::size_t window, std::span<const unsigned char> sources) override;
    // Marks windowsDone = window + 1.
    bool windowDone(std::size_t window) override;

private:
    platform::File& file_;
    std::uint64_t offset_;
};

// The side file while the merge writes it.
class MergeSideFile {
public:
    // Where the edit to come writes: a merge appends behind the archive's
    // end and leaves every byte before it as it is, while single commits
    // overwrite the index with their data.
    enum class Changes { behindTheEnd, fromTheIndex };

    // Creates the side file of the archive at archivePath, still unchanged
    // and open as archive, with its merging record (the archive's bytes from
    // where the changes start to its end, with its size and header), and
    // makes it durable. Null when that fails; nothing is left behind then.
    // Throws std::bad_alloc only before the side file exists.
    static std::unique_ptr<MergeSideFile> create(const char* archivePath, ArchiveFile& archive,
                                                 Changes changes);

    // The merged archive is flushed: syncs it, then appends and syncs the
    // compacting record. The marks then go behind it.
    bool startCompaction(ArchiveFile& archive);
    // The compacting record names the merged index in the archive: the
    // archive is not cut behind the packed index before that is synced.
    bool needsMergedIndexInArchive() const { return indexInPlace_; }
    ProgressMarks& marks() { return *marks_; }

    // Closes and deletes the side file, and makes that durable; false when
    // that fails, throws included.
    bool remove() noexcept;

    // Closes the side file and leaves it for recovery.
    void close() {
        marks_.reset();
        file_.reset();
    }

private:
    MergeSideFile(std::string path, std::unique_ptr<platform::File> file)
        : path_(std::move(path)), file_(std::move(file)), buffer_(pieceSize) {}

    // The pieces in which the large records (the index, the archive's tail)
    // are made and written, so that they are never held whole.
    static constexpr std::size_t pieceSize = 1u << 20;

    std::uint32_t indexChecksum(ArchiveFile& archive);
    std::optional<std::uint64_t> writeInPlaceRecord(ArchiveFile& archive, std::uint32_t checksum,
                                                    std::uint64_t packedEnd);

    std::string path_;
    std::unique_ptr<platform::File> file_;
    // pieceSize bytes of pages, which cost nothing until a record touches
    // them: a merge's first record is a header's worth.
    platform::PageBuffer buffer_;
    std::uint64_t end_ = 0;  // where the next record goes
    bool indexInPlace_ = false;
    std::unique_ptr<ProgressMarks> marks_;
};

}  // namespace tl2
