/*
 * Writes the header and index through an ArchiveOutput, so the same steps serve any target that
 * implements it. The index is encoded piece by piece into one reused buffer, and the first failed
 * transfer ends the work with what came before it already written.
 */
#include "format/header_index_writer.h"

#include <algorithm>
#include <vector>

#include "base/exact_io.h"

namespace tl2 {

bool FileOutput::writeAt(std::uint64_t offset, const void* bytes, std::uint32_t count) {
    return writeExact(file_, offset, bytes, count);
}

namespace {

bool writeIndex(ArchiveOutput& output, std::uint64_t indexOffset,
                std::span<const IndexRecord> records) {
    const std::uint64_t count = records.size();
    std::vector<unsigned char> buffer(std::min(count, recordsPerIndexPiece) * recordSize);
    for (std::uint64_t done = 0; done < count;) {
        const std::uint64_t pieceCount = std::min(count - done, recordsPerIndexPiece);
        encodeRecords(records.subspan(done, pieceCount), buffer.data());
        // Fits easily: a full piece is 16384 * 64 = 1048576 bytes.
        const auto pieceBytes = static_cast<std::uint32_t>(pieceCount * recordSize);
        if (!output.writeAt(indexOffset + done * recordSize, buffer.data(), pieceBytes)) {
            return false;
        }
        done += pieceCount;
    }
    return true;
}

}  // namespace

bool writeHeaderAndIndex(ArchiveOutput& output, const HeaderBytes* header,
                         std::uint64_t indexOffset, std::span<const IndexRecord> records) {
    // A failed header write stops before any record is written.
    if (header != nullptr && !output.writeAt(0, header->data(), headerSize)) return false;
    return writeIndex(output, indexOffset, records);
}

// Readers derive the record count from the file size, so leftover bytes behind the index would
// count as records. Three records at offset 4096 end the file at 4096 + 192 = 4288.
bool cutBehindIndex(ArchiveOutput& output, std::uint64_t indexOffset, std::size_t count) {
    return output.setEndOfFile(indexOffset + recordSize * count);
}

}  // namespace tl2
