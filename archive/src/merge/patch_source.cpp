#include "merge/patch_source.h"

#include <algorithm>

#include "base/exact_io.h"
#include "format/index_validation.h"

namespace tl2 {

std::unique_ptr<PatchSource> PatchSource::open(const char* path) {
    auto file = platform::File::open(path, platform::Access::read, platform::Share::read,
                                     platform::Disposition::openExisting);
    if (!file) return nullptr;
    HeaderBytes bytes;
    std::uint64_t fileSize = 0;
    if (!retryHeaderRead(
            headerSize,
            [&](std::uint32_t* got) { return file->readAt(0, bytes.data(), headerSize, got); }) ||
        !file->size(&fileSize)) {
        return nullptr;
    }
    FirstProblem problem;
    if (!checkHeader(&bytes, fileSize, problem)) return nullptr;
    const ArchiveHeader header = decodeHeader(bytes.data());
    return std::unique_ptr<PatchSource>(
        new PatchSource(std::move(file), header, impliedRecordCount(header, fileSize)));
}

bool PatchSource::readPiece(std::uint64_t first, std::vector<IndexRecord>& piece) {
    const std::uint64_t count =
        first < recordCount_ ? std::min(recordCount_ - first, recordsPerIndexPiece) : 0;
    piece.resize(count);
    pieceBytes_.resize(count * recordSize);
    if (!readExact(*file_, header_.indexOffset + first * recordSize, pieceBytes_)) return false;
    decodeRecords(pieceBytes_.data(), piece);
    FirstProblem problem;
    checkRunsInsideDataRegion(piece, first, header_.indexOffset, problem);
    return !problem.found();
}

bool PatchSource::readAt(std::uint64_t offset, void* buffer, std::uint32_t count) {
    return readExact(*file_, offset, buffer, count);
}

}  // namespace tl2
