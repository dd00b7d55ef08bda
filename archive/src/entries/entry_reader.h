// A read stream over the stored bytes of one archive entry, straight from the
// archive file on every call, without a buffer. Offset and size are copied
// from the record when the reader is made: a later replacement of the entry
// or a compaction does not reach a reader that is already open.
#pragma once

#include <tl2/archive.h>

#include <cstdint>

#include "base/reference_count.h"

namespace tl2 {

class ArchiveFile;

class EntryReaderImpl final : public EntryReader {
public:
    // Holds a reference on archive until the reader is destroyed.
    EntryReaderImpl(ArchiveFile& archive, std::uint64_t dataOffset, std::uint32_t size);

    EntryReaderImpl(const EntryReaderImpl&) = delete;
    EntryReaderImpl& operator=(const EntryReaderImpl&) = delete;

    // The EntryReader interface.
    void hold() override;
    void drop() override;
    // Each read is one positioned read of the archive's file under its file
    // I/O lock. A failed or short read returns false; what did arrive still
    // counts in got and in the position.
    bool read(std::uint32_t count, void* buffer, std::uint32_t* got) override;
    bool seek(std::int32_t offset, std::uint32_t origin) override;
    bool tell(std::uint32_t* position) override;

    std::int32_t references() const { return references_.current(); }

private:
    ~EntryReaderImpl();

    ArchiveFile& archive_;
    const std::uint64_t dataOffset_;
    const std::uint32_t size_;
    std::uint32_t position_ = 0;
    ReferenceCount references_;
};

}  // namespace tl2
