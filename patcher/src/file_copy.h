// The copy of one file over another, with a progress window whose Cancel
// stops it.
#pragma once

#include <cstdint>

#include "ui.h"

namespace tl2::patcher {

enum class CopyResult {
    copied = 0,
    sourceNotOpened = 1,  // also when its size cannot be read
    destinationNotCreated = 2,
    notWritten = 3,  // the destination could not be extended, read, written or closed
    cancelled = 4,
};

// Copies are made in chunks of this size; the bar moves one step per chunk.
inline constexpr std::uint32_t copyChunkSize = 65536;

// The bar's upper bound for a file of size bytes: one step per whole chunk
// and one more, taken to the bar's 16 bits.
std::uint16_t copyProgressRange(std::uint64_t size);

// Copies source over destination (created anew, extended to its final size
// before the first write) chunk by chunk, pumping messages after each. A
// cancel confirmed during a chunk stops the copy before the next one. On
// cancelled and notWritten the destination is deleted. The progress window
// is destroyed after a complete copy; otherwise it stays until the run ends.
// Both files are closed before this returns.
CopyResult copyFileWithProgress(Ui& ui, const char* source, const char* destination);

}  // namespace tl2::patcher
