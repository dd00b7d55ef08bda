// An archive file's header and index as they lie in the file, read without
// the library's open, so that damaged files can be shown too. The
// library's raw access interface reads them, and its header rules decide
// whether the index can be read at all.
#pragma once

#include <tl2/raw_access.h>

#include <cstdint>
#include <string>

namespace tl2arc {

using ArchiveImage = tl2::raw::RawArchive;

// Throws ToolError when the file cannot be opened or read.
ArchiveImage readArchiveImage(const std::string& path);

// Bytes of the data region that records refer to, and the rest (gaps); runs
// that reach outside the region count only with the part inside it.
struct DataLayout {
    std::uint64_t liveBytes = 0;
    std::uint64_t gapBytes = 0;
};

DataLayout measureDataLayout(const ArchiveImage& image);

}  // namespace tl2arc
