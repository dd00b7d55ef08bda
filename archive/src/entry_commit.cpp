#include "entry_commit.h"

#include <algorithm>
#include <optional>

#include "archive_file.h"
#include "writer_blocks.h"

namespace tl2 {
namespace {

// Writes the entry's blocks behind the data region and returns where they
// start, or nothing when anything before or during the writes fails.
std::optional<std::uint64_t> appendData(ArchiveFile& archive, const IndexRecord& entry,
                                        const WriterBlocks& blocks, HeaderBytes& onDisk) {
    // The record's slot first: once data are written, entering the record
    // must not fail on memory.
    archive.reserveRecordSlot(entry.name, entry.type, entry.languageKey);
    if (!archive.readHeader(onDisk) || !hasArchiveMagic(onDisk)) {
        return std::nullopt;
    }
    // A commit whose header write failed left the in-memory offset ahead of
    // the one on disk; appending at the disk's would overwrite its data.
    const std::uint64_t start =
        std::max(decodeHeader(onDisk.data()).indexOffset, archive.header().indexOffset);
    // Every block below the entry's size holds written bytes: writes never
    // leave a gap, and a failed one ends the entry where its copy stopped.
    std::uint64_t done = 0;
    for (std::uint32_t index = 0; done < entry.size; ++index) {
        const auto piece = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(entry.size - done, WriterBlocks::blockSize));
        if (!archive.writeAt(start + done, blocks.block(index), piece)) {
            return std::nullopt;
        }
        done += piece;
    }
    return start;
}

bool moveHeaderOnDisk(ArchiveFile& archive, HeaderBytes onDisk, std::uint64_t indexOffset) {
    // Only the index offset changes; the in-memory header, with changes not
    // yet flushed, is not written here.
    ArchiveHeader header = decodeHeader(onDisk.data());
    header.indexOffset = indexOffset;
    return archive.writeHeader(encodeHeader(header));
}

}  // namespace

bool commitEntry(ArchiveFile& archive, const IndexRecord& entry,
                 const WriterBlocks& blocks) noexcept {
    bool entered = false;
    try {
        ArchiveFile::ScopedHeaderLock headerLock(archive);
        ArchiveFile::ScopedIndexLock indexLock(archive);
        HeaderBytes onDisk;
        const std::optional<std::uint64_t> dataOffset = appendData(archive, entry, blocks, onDisk);
        if (!dataOffset) {
            archive.noteLostEntry();
            return false;
        }
        const std::uint64_t end = *dataOffset + entry.size;
        IndexRecord& record = archive.insertRecord(entry.name, entry.type, end, entry.languageKey);
        entered = true;
        // A replaced record keeps its encryption field.
        record.compression = entry.compression;
        record.dataOffset = *dataOffset;
        record.size = entry.size;
        record.timestamp = entry.timestamp;
        record.languageKey = entry.languageKey;
        return moveHeaderOnDisk(archive, onDisk, end);
    } catch (...) {
        if (!entered) {
            archive.noteLostEntry();
        }
        return false;
    }
}

}  // namespace tl2
