#include "entries/entry_commit.h"

#include <algorithm>
#include <optional>

#include "entries/append_run.h"
#include "entries/writer_blocks.h"
#include "file/archive_file.h"

namespace tl2 {
namespace {

// Writes the entry's blocks behind the data region and returns where they
// start, or nothing when anything before or during the writes fails. The
// caller reserves the record's slot before: once data are written, entering
// the record must not fail on memory.
std::optional<std::uint64_t> appendData(ArchiveFile& archive, const IndexRecord& entry,
                                        const WriterBlocks& blocks, HeaderBytes& onDisk) {
    if (!archive.readHeader(onDisk) || !hasArchiveMagic(onDisk)) {
        return std::nullopt;
    }
    // A commit whose header write failed left the in-memory offset ahead of
    // the one on disk; appending at the disk's would overwrite its data.
    const std::uint64_t start =
        std::max(decodeHeader(onDisk.data()).indexOffset, archive.header().indexOffset);
    if (!writeBlocksAt(archive, start, blocks, entry.size)) {
        return std::nullopt;
    }
    return start;
}

}  // namespace

bool writeBlocksAt(ArchiveFile& archive, std::uint64_t offset, const WriterBlocks& blocks,
                   std::uint32_t size) {
    // Every block below the entry's size holds written bytes: writes never
    // leave a gap, and a failed one ends the entry where its copy stopped.
    std::uint64_t done = 0;
    for (std::uint32_t index = 0; done < size; ++index) {
        const auto piece = static_cast<std::uint32_t>(
            std::min<std::uint64_t>(size - done, WriterBlocks::blockSize));
        if (!archive.writeAt(offset + done, blocks.block(index), piece)) {
            return false;
        }
        done += piece;
    }
    return true;
}

bool moveHeaderOnDisk(ArchiveFile& archive, HeaderBytes onDisk, std::uint64_t indexOffset) {
    // Only the index offset changes; the in-memory header, with changes not
    // yet flushed, is not written here.
    ArchiveHeader header = decodeHeader(onDisk.data());
    header.indexOffset = indexOffset;
    return archive.writeHeader(encodeHeader(header));
}

void enterRecord(ArchiveFile& archive, const ArchiveIndex::Slot& slot, const IndexRecord& entry,
                 std::uint64_t dataOffset) {
    IndexRecord& record = archive.index().insert(slot);
    archive.header().indexOffset = dataOffset + entry.size;
    archive.markChanged();
    // A replaced record keeps its encryption field.
    record.compression = entry.compression;
    record.dataOffset = dataOffset;
    record.size = entry.size;
    record.timestamp = entry.timestamp;
    record.languageKey = entry.languageKey;
}

bool commitEntry(ArchiveFile& archive, const IndexRecord& entry,
                 const WriterBlocks& blocks) noexcept {
    bool entered = false;
    try {
        ArchiveFile::ScopedHeaderLock headerLock(archive);
        ArchiveFile::ScopedIndexLock indexLock(archive);
        if (AppendRun* run = archive.appendRun()) {
            return run->commit(entry, blocks);  // a throw comes before its record is entered
        }
        const ArchiveIndex::Slot slot =
            archive.index().reserveSlot(entry.name, entry.type, entry.languageKey);
        HeaderBytes onDisk;
        const std::optional<std::uint64_t> dataOffset = appendData(archive, entry, blocks, onDisk);
        if (!dataOffset) {
            archive.noteLostEntry();
            return false;
        }
        enterRecord(archive, slot, entry, *dataOffset);
        entered = true;
        return moveHeaderOnDisk(archive, onDisk, *dataOffset + entry.size);
    } catch (...) {
        if (!entered) {
            archive.noteLostEntry();
        }
        return false;
    }
}

}  // namespace tl2
