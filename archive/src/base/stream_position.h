// Where seek puts the position of an entry stream, the same for the entry
// reader and the entry writer. Seeking never touches a file and never goes
// past the end, so a writer's entry can never get a gap.
#pragma once

#include <algorithm>
#include <cstdint>

namespace tl2 {

// Moves position as seek(offset, origin) does on a stream of size bytes:
// from the start (0), from position (1) or from the end (2), clamped to
// 0 ... size. From the start the offset counts as unsigned, so a negative one
// lands at the end. False, with position unchanged, for any other origin.
inline bool seekPosition(std::uint32_t& position, std::uint32_t size, std::int32_t offset,
                         std::uint32_t origin) {
    std::int64_t target = 0;
    switch (origin) {
        case 0:
            position = std::min(static_cast<std::uint32_t>(offset), size);
            return true;
        case 1:
            target = std::int64_t{position} + offset;
            break;
        case 2:
            target = std::int64_t{size} + offset;
            break;
        default:
            return false;
    }
    position = static_cast<std::uint32_t>(std::clamp<std::int64_t>(target, 0, size));
    return true;
}

}  // namespace tl2
