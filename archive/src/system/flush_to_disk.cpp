/*
 * Flushes an archive that is open for editing and then syncs it, skipping the sync when the flush
 * fails.
 */
#include <tl2/flush_to_disk.h>

#include "base/interface_guard.h"
#include "file/archive_file.h"

namespace tl2 {

bool flushToDisk(Archive* archive) noexcept {
    return guarded("flushToDisk", [&] {
        auto* file = dynamic_cast<ArchiveFile*>(notNull(archive));
        return file != nullptr && file->editing() && file->flush() && file->sync();
    });
}

}  // namespace tl2
