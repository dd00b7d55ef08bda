/*
 * Builds the installed archive and the patch that replaces one of its entries, adds another and
 * leaves the rest unnamed.
 */
#include "straight_window_merge.h"

#include "entry_streams.h"

namespace tl2::test {

ArchiveBuilder straightWindowInstalled(std::uint32_t movingBytes) {
    // The 1200000 bytes of old exceed the compaction's 1 MiB buffer (1048576 bytes), so the gap
    // takes windows without a copy.
    ArchiveBuilder installed = ArchiveBuilder()
                                   .add("first", 1, 0, "first")
                                   .add("old", 1, 0, patternBytes(1200000, 8))
                                   .add("big", 1, 0, patternBytes(movingBytes, 9))
                                   .add("last", 1, 0, "last");
    installed.header().revision = 1;
    return installed;
}

ArchiveBuilder straightWindowPatch() {
    ArchiveBuilder patch =
        ArchiveBuilder().add("old", 1, 0, "replaced").add("added", 2, 0, patternBytes(70000, 10));
    patch.header().revision = 2;
    return patch;
}

}  // namespace tl2::test
