#include "journal/journal.h"

#include <tl2/platform/file.h>

#include <algorithm>
#include <optional>
#include <span>

#include "base/exact_io.h"
#include "compaction/compaction_plan.h"
#include "file/archive_file.h"
#include "file/merge_access.h"
#include "journal/journal_format.h"

namespace tl2 {
namespace {

// Writes the merging record at the start of file and makes it durable, with
// the file's entry in its folder (rule 1): the archive's size, header,
// identity and index checksum, then its bytes from tailOffset to the end,
// read piece by piece. The size of the record, or nothing when any of it
// fails, throws included.
std::optional<std::uint64_t> writeMergingRecord(platform::File& file, const char* path,
                                                platform::File& archive, std::uint64_t size,
                                                std::uint64_t indexChecksum,
                                                std::uint64_t tailOffset,
                                                std::span<unsigned char> buffer) noexcept {
    try {
        platform::FileIdentity identity;
        HeaderBytes header;
        if (!archive.identity(&identity) || !readExact(archive, 0, header.data(), headerSize)) {
            return std::nullopt;
        }
        unsigned char start[mergingStartSize];
        encodeMergingStart({size, header, identity, indexChecksum}, start);
        const auto fill = [&](std::uint64_t at, std::span<unsigned char> piece) {
            if (at >= sizeof start)
                return readExact(archive, tailOffset + at - sizeof start, piece);
            // The first piece is never shorter than the start.
            std::copy_n(start, sizeof start, piece.begin());
            return readExact(archive, tailOffset, piece.subspan(sizeof start));
        };
        const std::optional<std::uint64_t> written =
            writeInPieces(file, 0, mergingKind, sizeof start + (size - tailOffset), buffer, fill);
        if (!written || !file.sync() || !platform::syncFolderOf(path)) return std::nullopt;
        return written;
    } catch (...) {
        return std::nullopt;
    }
}

// The header and the records as units of one size, each piece holding whole
// units: piece gets the encoded units from byte at on.
void encodeHeaderAndIndex(ArchiveFile& archive, std::uint64_t at, std::span<unsigned char> piece) {
    static_assert(headerSize == recordSize);
    std::uint64_t unit = at / recordSize;
    std::size_t units = piece.size() / recordSize;
    unsigned char* bytes = piece.data();
    if (unit == 0 && units > 0) {
        encodeHeader(archive.header(), bytes);
        bytes += headerSize;
        ++unit;
        --units;
    }
    encodeRecords(std::span(archive.joinedRecords()).subspan(unit - 1, units), bytes);
}

}  // namespace

bool ProgressMarks::windowCopied(std::size_t window, std::span<const unsigned char> sources) {
    // The record's checksum covers the bytes themselves, and its framing goes
    // last (rule 6). One area serves every copy: the one before is no longer
    // needed once the mark of its window is on the disk.
    const std::uint64_t offset = copyOffset(offset_);
    unsigned char number[copyNumberSize];
    put64(number, 0, window);
    RecordChecksum checksum(copyKind, copyNumberSize + sources.size());
    checksum.add(number);
    checksum.add(sources);
    const Framing framing =
        encodeFraming(copyKind, copyNumberSize + sources.size(), checksum.value());
    const bool saved = writeExact(file_, offset + framingSize, number, copyNumberSize) &&
                       writeExact(file_, offset + framingSize + copyNumberSize, sources) &&
                       writeExact(file_, offset, framing.data(), framingSize) && file_.sync();
    // The mark that says the copy must be read takes the slot of the mark
    // before window's; the one of window's start stays in the other.
    return saved && writeMark({window, true}) && file_.sync();
}

bool ProgressMarks::windowDone(std::size_t window) {
    return archive_.sync() && writeMark({window + 1, false}) && file_.sync();
}

bool ProgressMarks::writeFirst() {
    const std::vector<unsigned char> slot = encodeMarkSlot({});
    return writeExact(file_, markSlotOffset(offset_, 0), slot) &&
           writeExact(file_, markSlotOffset(offset_, 1), slot);
}

bool ProgressMarks::writeMark(ProgressMark mark) {
    return writeExact(file_, markSlotOffset(offset_, markSlotOf(mark)), encodeMarkSlot(mark));
}

Journal::Journal(std::string archivePath, std::unique_ptr<platform::File> file)
    : archivePath_(std::move(archivePath)),
      path_(journalPathOf(archivePath_.c_str())),
      file_(std::move(file)),
      buffer_(pieceSize) {}

std::unique_ptr<Journal> Journal::begin(const char* archivePath, ArchiveFile& archive,
                                        Changes changes) noexcept {
    platform::File& file = MergeAccess(archive).handle();
    std::uint64_t size = 0;
    if (!file.size(&size) || size < archive.header().indexOffset) return nullptr;
    const std::uint64_t tailOffset =
        changes == Changes::fromTheIndex ? archive.header().indexOffset : size;

    // Made before the file, so that nothing is left to allocate once it exists.
    std::unique_ptr<Journal> created;
    try {
        created.reset(new Journal(archivePath, nullptr));
    } catch (...) {
        return nullptr;
    }
    if (!created->buffer_) return nullptr;
    const std::uint64_t checksum = created->indexChecksum(archive);
    const char* path = created->path_.c_str();
    try {
        created->file_ =
            platform::File::open(path, platform::Access::readWrite, platform::Share::none,
                                 platform::Disposition::createAlways);
        if (!created->file_) return nullptr;
        const std::optional<std::uint64_t> written = writeMergingRecord(
            *created->file_, path, file, size, checksum, tailOffset, created->buffer_.bytes());
        if (written && created->mark(archive)) {
            created->end_ = *written;
            created->changes_ = changes;
            // The archive is synced again before the compaction; its writes
            // go on to the disk meanwhile, so that the sync waits the less.
            file.writeBehind();
            return created;
        }
        if (written && MergeAccess(archive).journalMarked()) {
            // A mark that could not be cleared again stays with its journal.
            created->file_.reset();
            return nullptr;
        }
    } catch (...) {
        // The open or the sync of the folder ran out of memory, possibly
        // after the file was made: it goes as after a failed write.
    }
    created->file_.reset();
    platform::deleteFile(path);
    return nullptr;
}

bool Journal::startCompaction(ArchiveFile& archive) {
    static_assert(pieceSize % recordSize == 0);
    const std::vector<IndexRecord>& records = archive.joinedRecords();
    const std::uint64_t indexSize = recordSize * records.size();
    const std::uint64_t packedEnd = packedEndOf(records);
    indexInPlace_ = packedEnd + indexSize <= archive.header().indexOffset;
    // Made before the sync: the disk catches up with the archive's writes
    // meanwhile, and the sync waits the less.
    const std::uint64_t checksum = indexInPlace_ ? indexChecksum(archive) : 0;
    // The merged archive reaches the disk before the record that makes
    // recovery roll it forward (rule 3). A compaction on its own finds the
    // archive as the mark's sync left it, with nothing to sync.
    if (changes_ != Changes::onlyTheCompaction && !archive.sync()) return false;
    const std::optional<std::uint64_t> written =
        indexInPlace_ ? writeInPlaceRecord(archive, checksum, packedEnd)
                      : writeInPieces(*file_, end_, compactingKind, headerSize + indexSize,
                                      buffer_.bytes(), [&](std::uint64_t at, auto piece) {
                                          encodeHeaderAndIndex(archive, at, piece);
                                          return true;
                                      });
    if (!written) return false;
    marks_ = std::make_unique<ProgressMarks>(*file_, MergeAccess(archive).handle(),
                                             marksOffsetBehind(end_ + *written));
    // The record and the first marks are on the disk before the archive says
    // that bytes may move, and that before the first one does (rules 3, 5).
    return marks_->writeFirst() && file_->sync() &&
           MergeAccess(archive).setJournalMark(JournalMark::compacting);
}

// The checksum of the index as the flush wrote it, made piece by piece.
std::uint64_t Journal::indexChecksum(ArchiveFile& archive) {
    const std::uint64_t end = recordSize * (archive.joinedRecords().size() + 1);
    Checksum checksum;
    const std::span<unsigned char> buffer = buffer_.bytes();
    for (std::uint64_t at = recordSize; at < end;) {
        const auto piece = buffer.first(std::min<std::uint64_t>(buffer.size(), end - at));
        encodeHeaderAndIndex(archive, at, piece);
        checksum.add(piece.data(), piece.size());
        at += piece.size();
    }
    return checksum.value();
}

// The record that names the merged index where it stays in the archive,
// behind the packed one (rule 4).
std::optional<std::uint64_t> Journal::writeInPlaceRecord(ArchiveFile& archive,
                                                         std::uint64_t checksum,
                                                         std::uint64_t packedEnd) {
    const std::vector<unsigned char> record =
        frame(inPlaceKind, encodeInPlace(encodeHeader(archive.header()),
                                         archive.joinedRecords().size(), checksum, packedEnd));
    if (!writeExact(*file_, end_, record)) return std::nullopt;
    return record.size();
}

// Marks the archive (rule 8); where that fails, the header is written back
// without the mark if the disk allows.
bool Journal::mark(ArchiveFile& archive) {
    if (MergeAccess(archive).setJournalMark(JournalMark::merging)) return true;
    static_cast<void>(MergeAccess(archive).setJournalMark(JournalMark::none));
    return false;
}

bool Journal::commit(ArchiveFile& archive) noexcept {
    try {
        if (!MergeAccess(archive).setJournalMark(JournalMark::none)) return false;
    } catch (...) {
        return false;
    }
    close();
    try {
        static_cast<void>(platform::deleteFile(path_.c_str()) &&
                          platform::syncFolderOf(path_.c_str()));
    } catch (...) {
        // Dropped by the next recovery, which finds the archive unmarked.
    }
    return true;
}

JournalRecovery Journal::recover() noexcept {
    close();
    return recoverJournal(archivePath_.c_str());
}

}  // namespace tl2
