// An archive file's header and index as they lie in the file, read without
// the library's open, so that damaged files can be inspected too. The
// library's reader of header and index reads them, and its header rules
// decide whether the index can be read at all.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "format/format.h"

namespace tl2arc {

struct ArchiveImage {
    std::uint64_t fileSize = 0;
    std::optional<tl2::HeaderBytes> headerBytes;  // none in a file shorter than 64 bytes
    tl2::ArchiveHeader header;
    bool indexReadable = false;  // the header passed its rules; records holds the index
    std::vector<tl2::IndexRecord> records;
};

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
