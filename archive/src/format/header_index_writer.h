// The header and index as the flush and recovery's finish write them: the
// header's 64 bytes at offset 0, the records from the index offset on,
// encoded and written a piece of recordsPerIndexPiece records at a time, and
// the cut of the file behind the index. Nothing here syncs: each caller puts
// its syncs between these steps in the order the journal's rules ask.
#pragma once

#include <tl2/platform/file.h>

#include <cstddef>
#include <cstdint>
#include <span>

#include "format/format.h"

namespace tl2 {

// Where the writer's transfers go; each is true only when complete.
class ArchiveOutput {
public:
    virtual bool writeAt(std::uint64_t offset, const void* bytes, std::uint32_t count) = 0;
    virtual bool setEndOfFile(std::uint64_t size) = 0;

protected:
    ~ArchiveOutput() = default;
};

// A platform file that nothing else writes meanwhile.
class FileOutput final : public ArchiveOutput {
public:
    explicit FileOutput(platform::File& file) : file_(file) {}
    bool writeAt(std::uint64_t offset, const void* bytes, std::uint32_t count) override;
    bool setEndOfFile(std::uint64_t size) override { return file_.setEndOfFile(size); }

private:
    platform::File& file_;
};

// The header (none: the one on the disk stays), then the records at
// indexOffset.
bool writeHeaderAndIndex(ArchiveOutput& output, const HeaderBytes* header,
                         std::uint64_t indexOffset, std::span<const IndexRecord> records);

// Cuts the file right behind an index of count records at indexOffset.
bool cutBehindIndex(ArchiveOutput& output, std::uint64_t indexOffset, std::size_t count);

}  // namespace tl2
