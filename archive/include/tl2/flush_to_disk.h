// Putting an archive on the disk: a flush writes the header and the index,
// but like every write it is on the disk only after a sync of the archive's
// own file, which no operation of tl2/archive.h offers. A plain function, so
// that the interfaces' tables stay as they are; like every operation, it
// never throws.
#pragma once

#include <tl2/archive.h>

namespace tl2 {

// Flushes archive, opened or created for editing by this library, and syncs
// its file: on true, its header, its index and every entry committed before
// are on the disk. False when the flush or the sync fails, and for an archive
// this library did not open for editing; a null archive is a fault, reported
// as every operation's is ("Exception in flushToDisk.").
bool flushToDisk(Archive* archive) noexcept;

}  // namespace tl2
