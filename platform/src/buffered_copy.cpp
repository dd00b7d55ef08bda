// The copy between files that every form can make: reads into the buffer and
// writes from it, one buffer's worth at a time, in ascending order.
#include <algorithm>
#include <cstdint>
#include <limits>

#include "tl2/platform/file.h"

namespace tl2::platform {

bool File::copyFrom(File& source, std::uint64_t sourceOffset, std::uint64_t offset,
                    std::uint64_t count, std::span<unsigned char> buffer, std::uint64_t* copied) {
    *copied = 0;
    const std::uint64_t transfer = std::min<std::uint64_t>(
        buffer.size(), std::numeric_limits<std::uint32_t>::max());
    if (transfer == 0) return false;
    while (*copied < count) {
        const auto piece = static_cast<std::uint32_t>(std::min(count - *copied, transfer));
        std::uint32_t got = 0;
        if (!source.readAt(sourceOffset + *copied, buffer.data(), piece, &got)) return false;
        std::uint32_t put = 0;
        const bool written = got == 0 || writeAt(offset + *copied, buffer.data(), got, &put);
        *copied += put;
        if (!written) return false;
        if (got < piece) return true;  // the source ended
    }
    return true;
}

}  // namespace tl2::platform
