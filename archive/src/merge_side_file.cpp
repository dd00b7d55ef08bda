#include "merge_side_file.h"

#include <tl2/merge_recovery.h>
#include <tl2/platform/file.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <span>

#include "archive_file.h"
#include "checksum.h"
#include "compaction_plan.h"
#include "exact_io.h"

namespace tl2 {
namespace {

enum RecordKind : std::uint32_t {
    mergingKind = 0x4752454Du,     // "MERG"
    compactingKind = 0x504D4F43u,  // "COMP"
    inPlaceKind = 0x49504D43u,     // "CMPI"
    markKind = 0x4B52414Du,        // "MARK"
    copyKind = 0x59504F43u,        // "COPY"
};

constexpr std::size_t framingSize = 16;
// The in-place compacting record: the header, the merged index's record
// count, its checksum and the packed end.
constexpr std::uint64_t inPlaceSize = headerSize + 8 + 4 + 8;
constexpr std::uint64_t markSize = framingSize + 8;
constexpr std::uint64_t copyRecordSize = framingSize + 16;

// The copy's record, then its bytes, behind the two mark slots.
std::uint64_t copyOffset(std::uint64_t marksOffset) {
    return marksOffset + 2 * markSize;
}

std::uint32_t recordChecksum(std::uint32_t kind, const unsigned char* payload,
                             std::uint64_t length) {
    unsigned char fields[12];
    put32(fields, 0, kind);
    put64(fields, 4, length);
    return crc32(payload, length, crc32(fields, sizeof fields));
}

std::vector<unsigned char> frame(std::uint32_t kind, const std::vector<unsigned char>& payload) {
    std::vector<unsigned char> record(framingSize + payload.size());
    std::copy(payload.begin(), payload.end(), record.begin() + framingSize);
    put32(record.data(), 0, kind);
    put32(record.data(), 4, recordChecksum(kind, payload.data(), payload.size()));
    put64(record.data(), 8, payload.size());
    return record;
}

// Writes at offset a record of kind whose payload of length bytes fill makes
// piece by piece: fill(at, piece) writes the payload's bytes from at on into
// piece, false when it cannot. The checksum follows the pieces and the
// framing goes last, so the record is complete only once all of it is
// written. The size of the record written on success.
template <class Fill>
std::optional<std::uint64_t> writeInPieces(platform::File& file, std::uint64_t offset,
                                           std::uint32_t kind, std::uint64_t length,
                                           std::span<unsigned char> buffer, Fill fill) {
    unsigned char framing[framingSize];
    put32(framing, 0, kind);
    put64(framing, 8, length);
    unsigned char fields[12];
    put32(fields, 0, kind);
    put64(fields, 4, length);
    std::uint32_t crc = crc32(fields, sizeof fields);
    for (std::uint64_t at = 0; at < length;) {
        const auto piece = buffer.first(std::min<std::uint64_t>(buffer.size(), length - at));
        if (!fill(at, piece) || !writeExact(file, offset + framingSize + at, piece)) {
            return std::nullopt;
        }
        crc = crc32(piece.data(), piece.size(), crc);
        at += piece.size();
    }
    put32(framing, 4, crc);
    if (!writeExact(file, offset, framing, framingSize)) return std::nullopt;
    return framingSize + length;
}

// The payload of the complete record of kind at offset in bytes, or null.
const unsigned char* completeRecord(const std::vector<unsigned char>& bytes, std::uint64_t offset,
                                    std::uint32_t kind, std::uint64_t* length) {
    if (offset > bytes.size() || bytes.size() - offset < framingSize) return nullptr;
    const unsigned char* record = bytes.data() + offset;
    *length = get64(record, 8);
    if (get32(record, 0) != kind || *length > bytes.size() - offset - framingSize) return nullptr;
    const unsigned char* payload = record + framingSize;
    return get32(record, 4) == recordChecksum(kind, payload, *length) ? payload : nullptr;
}

bool readMerging(const std::vector<unsigned char>& bytes, PendingMerge& pending,
                 std::uint64_t* end) {
    std::uint64_t length = 0;
    const unsigned char* payload = completeRecord(bytes, 0, mergingKind, &length);
    if (payload == nullptr || length < 8 + headerSize) return false;
    pending.originalSize = get64(payload, 0);
    std::copy_n(payload + 8, headerSize, pending.originalHeader.begin());
    pending.originalTail.assign(payload + 8 + headerSize, payload + length);
    *end = framingSize + length;
    return true;
}

bool readCopiedIndex(const unsigned char* payload, std::uint64_t length, PendingMerge& pending) {
    if (length < headerSize || (length - headerSize) % recordSize != 0) return false;
    pending.records.resize((length - headerSize) / recordSize);
    decodeRecords(payload + headerSize, pending.records);
    return true;
}

bool readCompacting(const std::vector<unsigned char>& bytes, std::uint64_t offset,
                    PendingMerge& pending) {
    std::uint64_t length = 0;
    const unsigned char* payload = completeRecord(bytes, offset, compactingKind, &length);
    if (payload != nullptr) {
        if (!readCopiedIndex(payload, length, pending)) return false;
    } else {
        payload = completeRecord(bytes, offset, inPlaceKind, &length);
        if (payload == nullptr || length != inPlaceSize) return false;
        pending.indexInPlace =
            PendingMerge::IndexInPlace{get64(payload, headerSize), get32(payload, headerSize + 8),
                                       get64(payload, headerSize + 12)};
    }
    std::copy_n(payload, headerSize, pending.targetHeader.begin());
    pending.marksOffset = offset + framingSize + length;
    return true;
}

// The higher of the two slots' intact marks; 0 when neither is.
std::uint64_t readWindowsDone(const std::vector<unsigned char>& bytes, std::uint64_t offset) {
    std::uint64_t done = 0;
    for (std::uint64_t slot = 0; slot < 2; ++slot) {
        std::uint64_t length = 0;
        const unsigned char* payload =
            completeRecord(bytes, offset + slot * markSize, markKind, &length);
        if (payload != nullptr && length == 8) done = std::max(done, get64(payload, 0));
    }
    return done;
}

// The saved copy of window, when the side file holds one whole.
std::optional<std::vector<unsigned char>> readCopy(const std::vector<unsigned char>& bytes,
                                                   std::uint64_t offset, std::uint64_t window) {
    std::uint64_t length = 0;
    const unsigned char* payload = completeRecord(bytes, offset, copyKind, &length);
    if (payload == nullptr || length != 16 || get64(payload, 0) != window) return std::nullopt;
    const std::uint64_t size = get64(payload, 8);
    const std::uint64_t begin = offset + copyRecordSize;
    if (size > bytes.size() || begin > bytes.size() - size) return std::nullopt;
    return std::vector<unsigned char>(bytes.begin() + begin, bytes.begin() + begin + size);
}

// Writes the merging record at the start of file and makes it durable, with
// the file's entry in its folder: the archive's size and header, then its
// bytes from tailOffset to the end, read piece by piece. The size of
// the record, or nothing when any of it fails, throws included.
std::optional<std::uint64_t> writeMergingRecord(platform::File& file, const char* path,
                                                platform::File& archive, std::uint64_t size,
                                                std::uint64_t tailOffset,
                                                std::span<unsigned char> buffer) noexcept {
    try {
        unsigned char start[8 + headerSize];
        put64(start, 0, size);
        if (!readExact(archive, 0, start + 8, headerSize)) return std::nullopt;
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
    encodeRecords(std::span(archive.records()).subspan(unit - 1, units), bytes);
}

}  // namespace

std::string sideFilePathOf(const char* archivePath) {
    return std::string(archivePath) + mergeSideFileSuffix;
}

bool readPendingMerge(platform::File& sideFile, PendingMerge* pending) {
    std::uint64_t size = 0;
    if (!sideFile.size(&size) || size > std::numeric_limits<std::size_t>::max()) return false;
    std::vector<unsigned char> bytes(size);
    if (!readExact(sideFile, 0, bytes)) return false;
    *pending = PendingMerge{};
    std::uint64_t end = 0;
    if (!readMerging(bytes, *pending, &end)) return true;
    pending->phase = PendingMerge::Phase::merging;
    if (!readCompacting(bytes, end, *pending)) return true;
    pending->phase = PendingMerge::Phase::compacting;
    pending->windowsDone = readWindowsDone(bytes, pending->marksOffset);
    pending->savedCopy = readCopy(bytes, copyOffset(pending->marksOffset), pending->windowsDone);
    return true;
}

bool ProgressMarks::windowCopied(std::size_t window, std::span<const unsigned char> sources) {
    std::vector<unsigned char> payload(16);
    put64(payload.data(), 0, window);
    put64(payload.data(), 8, sources.size());
    const std::uint64_t offset = copyOffset(offset_);
    return writeExact(file_, offset + copyRecordSize, sources) &&
           writeExact(file_, offset, frame(copyKind, payload));
}

bool ProgressMarks::windowDone(std::size_t window) {
    const std::uint64_t done = window + 1;
    std::vector<unsigned char> payload(8);
    put64(payload.data(), 0, done);
    return writeExact(file_, offset_ + (done % 2) * markSize, frame(markKind, payload));
}

std::unique_ptr<MergeSideFile> MergeSideFile::create(const char* archivePath, ArchiveFile& archive,
                                                     Changes changes) {
    platform::File& file = archive.file();
    std::uint64_t size = 0;
    if (!file.size(&size) || size < archive.header().indexOffset) return nullptr;
    const std::uint64_t tailOffset =
        changes == Changes::behindTheEnd ? size : archive.header().indexOffset;

    // Made before the file, so that nothing is left to allocate once it exists.
    std::unique_ptr<MergeSideFile> created(new MergeSideFile(sideFilePathOf(archivePath), nullptr));
    if (!created->buffer_) return nullptr;
    const char* path = created->path_.c_str();
    try {
        created->file_ =
            platform::File::open(path, platform::Access::readWrite, platform::Share::none,
                                 platform::Disposition::createAlways);
        if (!created->file_) return nullptr;
        const std::optional<std::uint64_t> written = writeMergingRecord(
            *created->file_, path, file, size, tailOffset, created->buffer_.bytes());
        if (written) {
            created->end_ = *written;
            // The merge syncs the archive twice; its writes go on to the
            // disk meanwhile, so that neither sync has to wait for all.
            file.writeBehind();
            return created;
        }
    } catch (...) {
        // The open or the sync of the folder ran out of memory, possibly
        // after the file was made: it goes as after a failed write.
    }
    created->file_.reset();
    platform::deleteFile(path);
    return nullptr;
}

bool MergeSideFile::startCompaction(ArchiveFile& archive) {
    static_assert(pieceSize % recordSize == 0);
    const std::vector<IndexRecord>& records = archive.records();
    const std::uint64_t indexSize = recordSize * records.size();
    const std::uint64_t packedEnd = packedEndOf(records);
    indexInPlace_ = packedEnd + indexSize <= archive.header().indexOffset;
    // Made before the sync: the disk catches up with the archive's writes
    // meanwhile, and the sync waits the less.
    const std::uint32_t checksum = indexInPlace_ ? indexChecksum(archive) : 0;
    // The merged archive reaches the disk before the record that makes
    // recovery roll it forward.
    if (!archive.sync()) return false;
    const std::optional<std::uint64_t> written =
        indexInPlace_ ? writeInPlaceRecord(archive, checksum, packedEnd)
                      : writeInPieces(*file_, end_, compactingKind, headerSize + indexSize,
                                      buffer_.bytes(), [&](std::uint64_t at, auto piece) {
                                          encodeHeaderAndIndex(archive, at, piece);
                                          return true;
                                      });
    if (!written || !file_->sync()) return false;
    marks_ = std::make_unique<ProgressMarks>(*file_, end_ + *written);
    return true;
}

// The checksum of the index as the flush wrote it, made piece by piece.
std::uint32_t MergeSideFile::indexChecksum(ArchiveFile& archive) {
    const std::uint64_t end = recordSize * (archive.records().size() + 1);
    std::uint32_t checksum = 0;
    const std::span<unsigned char> buffer = buffer_.bytes();
    for (std::uint64_t at = recordSize; at < end;) {
        const auto piece = buffer.first(std::min<std::uint64_t>(buffer.size(), end - at));
        encodeHeaderAndIndex(archive, at, piece);
        checksum = crc32(piece.data(), piece.size(), checksum);
        at += piece.size();
    }
    return checksum;
}

// The record that names the merged index where it stays in the archive,
// behind the packed one.
std::optional<std::uint64_t> MergeSideFile::writeInPlaceRecord(ArchiveFile& archive,
                                                               std::uint32_t checksum,
                                                               std::uint64_t packedEnd) {
    std::vector<unsigned char> payload(inPlaceSize);
    encodeHeader(archive.header(), payload.data());
    put64(payload.data(), headerSize, archive.records().size());
    put32(payload.data(), headerSize + 8, checksum);
    put64(payload.data(), headerSize + 12, packedEnd);
    const std::vector<unsigned char> record = frame(inPlaceKind, payload);
    if (!writeExact(*file_, end_, record)) return std::nullopt;
    return record.size();
}

bool MergeSideFile::remove() noexcept {
    marks_.reset();
    file_.reset();
    try {
        return platform::deleteFile(path_.c_str()) && platform::syncFolderOf(path_.c_str());
    } catch (...) {
        return false;
    }
}

}  // namespace tl2
