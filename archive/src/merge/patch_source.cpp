/*
 * Opens a patch file and checks its start once, then serves index pieces and entry data by offset
 * from that one handle.
 */
#include "merge/patch_source.h"

#include <algorithm>

#include "base/exact_io.h"
#include "format/header_index_reader.h"

namespace tl2 {

std::unique_ptr<PatchSource> PatchSource::open(const char* path) {
    auto file = platform::File::open(path, platform::Access::read, platform::Share::read,
                                     platform::Disposition::openExisting);
    if (!file) return nullptr;
    ArchiveStart start;
    FirstProblem problem;
    if (readArchiveStart(*file, start, problem) != StartRead::read || !start.indexReadable) {
        return nullptr;
    }
    return std::unique_ptr<PatchSource>(
        new PatchSource(std::move(file), start.header, start.recordCount));
}

bool PatchSource::readPiece(std::uint64_t first, std::vector<IndexRecord>& piece) {
    // Testing first before subtracting keeps the unsigned difference from wrapping: with 10
    // records, first 12 gives 0, not a huge count.
    const std::uint64_t count =
        first < recordCount_ ? std::min(recordCount_ - first, recordsPerIndexPiece) : 0;
    // The size set here tells readIndexPiece how many records to read.
    piece.resize(count);
    FirstProblem problem;
    return readIndexPiece(*file_, header_, first, piece, pieceBytes_, &problem);
}

bool PatchSource::readAt(std::uint64_t offset, void* buffer, std::uint32_t count) {
    return readExact(*file_, offset, buffer, count);
}

}  // namespace tl2
