// The commit of a finished entry into its archive, when its writer's last
// reference goes: the data are appended where the index began, the record is
// inserted (or replaces the one with the same name, type and language key),
// and the header on disk moves behind the data. The index itself reaches the
// file with the archive's next flush.
//
// Locks: the header lock, then at once the index lock, held for the whole
// commit, so that two commits never append at the same offset and a flush
// never writes the index over data being appended; every transfer is
// positioned and takes the file I/O lock.
//
// Nothing ever points at bytes that were not written. When the record's slot
// cannot be reserved, the header cannot be read or is no archive header, or a
// data write fails or comes back short, no record is entered, the header stays
// as it is, and the archive's next flush reports false. When only the final
// header write fails, the record stays: the in-memory header already points
// behind the data, and the next flush writes both.
//
// While an append run is registered with the archive (append_run.h), its
// commits go through the run instead, with the run's failure rules.
#pragma once

#include "file/archive_file.h"
#include "format/format.h"

namespace tl2 {

class WriterBlocks;

// Commits entry.size bytes from blocks under entry's name, type, language key,
// compression id and timestamp. True when record and header are in place.
bool commitEntry(ArchiveFile& archive, const IndexRecord& entry,
                 const WriterBlocks& blocks) noexcept;

// The steps a single commit and an append run share; the caller holds both
// locks.

// Writes the first size bytes of blocks at offset; true only when all arrived.
bool writeBlocksAt(ArchiveFile& archive, std::uint64_t offset, const WriterBlocks& blocks,
                   std::uint32_t size);

// Writes onDisk, the header as the file holds it, with only its index offset
// changed to indexOffset.
bool moveHeaderOnDisk(ArchiveFile& archive, HeaderBytes onDisk, std::uint64_t indexOffset);

// Enters entry's record into slot, which the index's reserveSlot gave for its
// key, with its data at dataOffset, moves the in-memory index offset behind
// them and marks the header changed. Requires the index lock.
void enterRecord(ArchiveFile& archive, const ArchiveIndex::Slot& slot, const IndexRecord& entry,
                 std::uint64_t dataOffset);

}  // namespace tl2
