// A write stream that gathers one new archive entry in memory, where it can
// also be read back, sought and overwritten. Nothing reaches the file while
// the writer lives: its last drop commits the entry (entry_commit.h), unless
// the writer was abandoned, which frees it without a trace in the archive.
#pragma once

#include <tl2/archive.h>

#include <cstdint>

#include "base/reference_count.h"
#include "entries/writer_blocks.h"
#include "format/format.h"

namespace tl2 {

class ArchiveFile;

class EntryWriterImpl final : public EntryWriter {
public:
    // Holds a reference on archive until the writer is destroyed. The entry
    // takes name, type, compression id and language key from prototype, and
    // its timestamp starts as the prototype's (the time of creation), so an
    // entry never written still gets a real time.
    EntryWriterImpl(ArchiveFile& archive, const IndexRecord& prototype);

    EntryWriterImpl(const EntryWriterImpl&) = delete;
    EntryWriterImpl& operator=(const EntryWriterImpl&) = delete;

    // The EntryWriter interface.
    void hold() override;
    // The last drop commits the entry; a commit that fails writes
    // "Exception in drop.\n".
    void drop() override;
    bool read(std::uint32_t count, void* buffer, std::uint32_t* got) override;
    bool seek(std::int32_t offset, std::uint32_t origin) override;
    // Stamps the current time on every call. A write that would take the
    // entry past 1 GiB is refused whole: false, nothing changed, no line. When
    // a block cannot be obtained, the write ends there: written, the position
    // and the size cover only the bytes copied, and the result is false.
    bool write(std::uint32_t count, const void* buffer, std::uint32_t* written) override;
    bool tell(std::uint32_t* position) override;
    bool setTimestamp(std::uint32_t low, std::uint32_t high) override;

    // From now on the last drop frees the writer without committing.
    void abandon() { abandoned_ = true; }

    // What releasing a reference came to.
    enum class Release { stillHeld, committed, abandoned, lost };

    // Releases one reference; the last one commits the entry (unless the
    // writer was abandoned) and destroys the writer. A failed commit writes
    // "Exception in drop.\n".
    Release release();

    std::int32_t references() const { return references_.current(); }

private:
    // Gives the blocks back before it releases the archive, so that the
    // archive's last flush never runs while they are held.
    ~EntryWriterImpl();

    bool writeBlocks(std::uint32_t count, const void* buffer, std::uint32_t* written);

    ArchiveFile& archive_;
    ReferenceCount references_;
    std::uint32_t size_ = 0;
    std::uint32_t position_ = 0;  // 0 ... size_
    IndexRecord record_;          // name, type, compression and key of the entry
    std::uint64_t timestamp_;
    bool abandoned_ = false;
    WriterBlocks blocks_;
};

}  // namespace tl2
