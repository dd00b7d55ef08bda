// A patch archive as the merge reads it: opened as a patch open opens it
// (for reading, shared with readers only), its header checked at once, its
// index read piece by piece as the merge goes rather than held whole, so a
// patch of millions of entries costs the merge one piece of memory. Every
// piece is held, when it is read, to the rules a read open applies to the
// whole index (index_validation.h).
#pragma once

#include <tl2/platform/file.h>

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "format/format.h"

namespace tl2 {

class PatchSource {
public:
    // Null when the file cannot be opened or its header breaks a rule.
    static std::unique_ptr<PatchSource> open(const char* path);

    std::uint64_t recordCount() const { return recordCount_; }
    std::uint32_t revision() const { return header_.revision; }

    // The records from position first on, at most recordsPerIndexPiece of
    // them; empty from recordCount() on. False when they cannot be read or a
    // record's run lies outside the data region.
    bool readPiece(std::uint64_t first, std::vector<IndexRecord>& piece);

    // True only when all count bytes at offset arrived.
    bool readAt(std::uint64_t offset, void* buffer, std::uint32_t count);

private:
    PatchSource(std::unique_ptr<platform::File> file, const ArchiveHeader& header,
                std::uint64_t recordCount)
        : file_(std::move(file)), header_(header), recordCount_(recordCount) {}

    std::unique_ptr<platform::File> file_;
    ArchiveHeader header_;
    std::uint64_t recordCount_;
    std::vector<unsigned char> pieceBytes_;
};

}  // namespace tl2
