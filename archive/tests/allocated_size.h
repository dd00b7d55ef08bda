// The disk space a file takes, which a sparse file keeps below its size.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tl2::test {

// The bytes the file system has allocated for the file at path; nothing when
// the file cannot be asked.
std::optional<std::uint64_t> allocatedBytes(const std::string& path);

}  // namespace tl2::test
