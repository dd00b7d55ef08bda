#include "archive_image.h"

#include <tl2/platform/file.h>

#include <algorithm>
#include <filesystem>
#include <utility>

#include "format/index_validation.h"
#include "library.h"
#include "local_files.h"
#include "tool_error.h"

namespace tl2arc {
namespace {

// The index is read in pieces of this many records (1 MiB).
constexpr std::uint64_t recordsPerRead = 16384;

void readExactly(tl2::platform::File& file, const std::string& path, std::uint64_t offset,
                 unsigned char* buffer, std::uint32_t count) {
    std::uint32_t got = 0;
    if (!file.readAt(offset, buffer, count, &got) || got != count) {
        throw ToolError(path, "cannot read the file");
    }
}

std::vector<tl2::IndexRecord> readIndex(tl2::platform::File& file, const std::string& path,
                                        std::uint64_t indexOffset, std::uint64_t count) {
    std::vector<tl2::IndexRecord> records;
    records.reserve(count);
    std::vector<unsigned char> piece(std::min(count, recordsPerRead) * tl2::recordSize);
    for (std::uint64_t done = 0; done < count;) {
        const std::uint64_t n = std::min(count - done, recordsPerRead);
        readExactly(file, path, indexOffset + done * tl2::recordSize, piece.data(),
                    static_cast<std::uint32_t>(n * tl2::recordSize));
        for (std::uint64_t i = 0; i < n; ++i) {
            records.push_back(tl2::decodeRecord(piece.data() + i * tl2::recordSize));
        }
        done += n;
    }
    return records;
}

}  // namespace

ArchiveImage readArchiveImage(const std::string& path) {
    refuseStandardStream(path);
    const auto file = tl2::platform::File::open(path.c_str(), tl2::platform::Access::read,
                                                tl2::platform::Share::read,
                                                tl2::platform::Disposition::openExisting);
    if (!file) throw ToolError(path, whyUnreadable(path));
    // A folder opens on some systems and fails at the first read.
    if (std::filesystem::is_directory(path)) throw ToolError(path, whyUnreadable(path));
    ArchiveImage image;
    if (!file->size(&image.fileSize)) throw ToolError(path, "cannot read the file's size");
    if (image.fileSize < tl2::headerSize) return image;

    image.headerBytes.emplace();
    readExactly(*file, path, 0, image.headerBytes->data(), tl2::headerSize);
    image.header = tl2::decodeHeader(image.headerBytes->data());
    tl2::FirstProblem problem;
    image.indexReadable = tl2::checkHeader(&*image.headerBytes, image.fileSize, problem);
    if (image.indexReadable) {
        image.records = readIndex(*file, path, image.header.indexOffset,
                                  tl2::impliedRecordCount(image.header, image.fileSize));
    }
    return image;
}

DataLayout measureDataLayout(const ArchiveImage& image) {
    const std::uint64_t regionEnd = image.header.indexOffset;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> runs;
    for (const tl2::IndexRecord& record : image.records) {
        const std::uint64_t begin = std::max<std::uint64_t>(record.dataOffset, tl2::headerSize);
        const std::uint64_t end =
            std::min<std::uint64_t>(regionEnd, record.dataOffset + std::uint64_t{record.size});
        if (begin < end && record.dataOffset <= UINT64_MAX - record.size) {
            runs.emplace_back(begin, end);
        }
    }
    std::sort(runs.begin(), runs.end());
    DataLayout layout;
    std::uint64_t coveredUpTo = tl2::headerSize;
    for (const auto& [begin, end] : runs) {
        const std::uint64_t from = std::max(begin, coveredUpTo);
        if (end > from) {
            layout.liveBytes += end - from;
            coveredUpTo = end;
        }
    }
    const std::uint64_t region = regionEnd > tl2::headerSize ? regionEnd - tl2::headerSize : 0;
    layout.gapBytes = region - layout.liveBytes;
    return layout;
}

}  // namespace tl2arc
