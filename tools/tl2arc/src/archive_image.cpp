#include "archive_image.h"

#include <tl2/platform/file.h>

#include <algorithm>
#include <filesystem>
#include <utility>

#include "library.h"
#include "local_files.h"
#include "tool_error.h"

namespace tl2arc {

ArchiveImage readArchiveImage(const std::string& path) {
    refuseStandardStream(path);
    const auto file = tl2::platform::File::open(path.c_str(), tl2::platform::Access::read,
                                                tl2::platform::Share::read,
                                                tl2::platform::Disposition::openExisting);
    if (!file) throw ToolError(path, whyUnreadable(path));
    // A folder opens on some systems and fails at the first read.
    if (std::filesystem::is_directory(path)) throw ToolError(path, whyUnreadable(path));
    ArchiveImage image;
    switch (tl2::raw::readRawArchive(*file, &image)) {
        case tl2::raw::RawRead::read:
            return image;
        case tl2::raw::RawRead::sizeUnknown:
            throw ToolError(path, "cannot read the file's size");
        case tl2::raw::RawRead::unreadable:
            break;
    }
    throw ToolError(path, "cannot read the file");
}

// Clips each record's run to the region, sorts the runs and adds up their union. With a 64-byte
// header, an index at 200 and runs 64-100, 80-120 and 150-260, the live bytes are 36 + 20 + 50 =
// 106 and the gaps 136 - 106 = 30.
DataLayout measureDataLayout(const ArchiveImage& image) {
    const std::uint64_t regionEnd = image.header.indexOffset;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> runs;
    for (const tl2::IndexRecord& record : image.records) {
        const std::uint64_t begin = std::max<std::uint64_t>(record.dataOffset, tl2::headerSize);
        const std::uint64_t end =
            std::min<std::uint64_t>(regionEnd, record.dataOffset + std::uint64_t{record.size});
        // The sum above can wrap around; the second test drops such a record. The first drops
        // empty runs and those wholly outside the region.
        if (begin < end && record.dataOffset <= UINT64_MAX - record.size) {
            runs.emplace_back(begin, end);
        }
    }
    std::sort(runs.begin(), runs.end());
    DataLayout layout;
    std::uint64_t coveredUpTo = tl2::headerSize;
    for (const auto& [begin, end] : runs) {
        // Bytes that an earlier run covered are skipped, so data shared by records counts once.
        // This relies on the runs being sorted by their begin.
        const std::uint64_t from = std::max(begin, coveredUpTo);
        if (end > from) {
            layout.liveBytes += end - from;
            coveredUpTo = end;
        }
    }
    // An index offset inside the header gives an empty region instead of a wrapped difference; no
    // run survives the clipping then, so the gaps are 0 as well.
    const std::uint64_t region = regionEnd > tl2::headerSize ? regionEnd - tl2::headerSize : 0;
    layout.gapBytes = region - layout.liveBytes;
    return layout;
}

}  // namespace tl2arc
