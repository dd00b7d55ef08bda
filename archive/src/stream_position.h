// Where seek puts the position of an entry stream, the same for the entry
// reader and the entry writer. Seeking never touches a file and never goes
// past the end, so a writer's entry can never get a gap.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>

namespace tl2 {

// The position that seek(offset, origin) gives a stream standing at position
// in size bytes: from the start (0), from position (1) or from the end (2),
// clamped to 0 ... size. From the start the offset counts as unsigned, so a
// negative one lands at the end. Nothing for any other origin.
inline std::optional<std::uint32_t> seekTarget(std::uint32_t position, std::uint32_t size,
                                               std::int32_t offset, std::uint32_t origin) {
    std::int64_t target = 0;
    switch (origin) {
        case 0:
            return std::min(static_cast<std::uint32_t>(offset), size);
        case 1:
            target = std::int64_t{position} + offset;
            break;
        case 2:
            target = std::int64_t{size} + offset;
            break;
        default:
            return std::nullopt;
    }
    return static_cast<std::uint32_t>(std::clamp<std::int64_t>(target, 0, size));
}

}  // namespace tl2
