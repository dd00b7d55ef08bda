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
#pragma once

#include "format.h"

namespace tl2 {

class ArchiveFile;
class WriterBlocks;

// Commits entry.size bytes from blocks under entry's name, type, language key,
// compression id and timestamp. True when record and header are in place.
bool commitEntry(ArchiveFile& archive, const IndexRecord& entry,
                 const WriterBlocks& blocks) noexcept;

}  // namespace tl2
