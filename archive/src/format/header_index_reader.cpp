/*
 * Reads an archive's header and index from a platform file and holds them to the structure rules
 * on the way. readArchiveStart comes first, because the record count it derives from the header
 * and file size steers readIndex. That loop fetches the index through readIndexPiece, reusing one
 * byte buffer, and ends at a failed transfer or when the sink wants no more.
 */
#include "format/header_index_reader.h"

#include <algorithm>

#include "base/exact_io.h"

namespace tl2 {

StartRead readArchiveStart(platform::File& file, ArchiveStart& start, StructureSink& problems) {
    if (!file.size(&start.fileSize)) return StartRead::sizeUnreadable;
    if (start.fileSize >= headerSize) {
        HeaderBytes bytes;
        if (!retryHeaderRead(headerSize, [&](std::uint32_t* got) {
                return file.readAt(0, bytes.data(), headerSize, got);
            })) {
            return StartRead::headerUnreadable;
        }
        // Set only after a complete read, so a failed one leaves headerBytes empty.
        start.headerBytes = bytes;
        start.header = decodeHeader(bytes.data());
    }
    // A null pointer tells checkHeader that the file is too short for a header, which it reports
    // as a magic problem.
    const HeaderBytes* bytes = start.headerBytes ? &*start.headerBytes : nullptr;
    start.indexReadable = checkHeader(bytes, start.fileSize, problems);
    // Only a header that passed has an index offset within the file; otherwise the subtraction
    // behind the count could wrap.
    if (start.indexReadable) start.recordCount = impliedRecordCount(start.header, start.fileSize);
    return StartRead::read;
}

bool readHeaderBytes(platform::File& file, HeaderBytes& bytes) {
    return readExact(file, 0, bytes.data(), headerSize);
}

bool readRecordsAt(platform::File& file, std::uint64_t offset, std::span<IndexRecord> records,
                   std::vector<unsigned char>& bytes) {
    // The size in memory is also the size in the file, because a record takes recordSize bytes in
    // both.
    bytes.resize(records.size_bytes());
    if (!readExact(file, offset, bytes)) return false;
    decodeRecords(bytes.data(), records);
    return true;
}

bool readIndexPiece(platform::File& file, const ArchiveHeader& header, std::uint64_t first,
                    std::span<IndexRecord> records, std::vector<unsigned char>& bytes,
                    StructureSink* problems) {
    if (!readRecordsAt(file, header.indexOffset + first * recordSize, records, bytes)) {
        return false;
    }
    // Without a sink only a failed read gives false.
    if (problems == nullptr) return true;
    checkRunsInsideDataRegion(records, first, header.indexOffset, *problems);
    return problems->wantsMore();
}

bool readIndex(platform::File& file, const ArchiveStart& start, std::size_t capacity,
               std::vector<IndexRecord>& records, StructureSink* problems) {
    const std::uint64_t count = start.recordCount;
    std::vector<unsigned char> bytes;
    records.clear();
    for (std::uint64_t done = 0; done < count;) {
        // An index of 40000 records arrives as pieces of 16384, 16384 and 7232.
        const std::uint64_t pieceCount = std::min(count - done, recordsPerIndexPiece);
        records.resize(done + pieceCount);
        if (!readIndexPiece(file, start.header, done, std::span(records).subspan(done), bytes,
                            problems)) {
            return false;
        }
        // From here on the vector holds room for the whole index, so the later resizes move no
        // records.
        if (done == 0) records.reserve(std::max<std::size_t>(capacity, count));
        done += pieceCount;
    }
    return true;
}

}  // namespace tl2
