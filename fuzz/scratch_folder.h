// Files for the fuzz targets: one folder per process, in /dev/shm where it
// exists and under the system's temporary folder otherwise, removed when the
// process ends normally.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tl2::fuzz {

using Bytes = std::vector<std::uint8_t>;

// The path of name inside the process's scratch folder.
std::string scratchPath(const char* name);

void writeBytes(const std::string& path, const Bytes& bytes);
Bytes readBytes(const std::string& path);

}  // namespace tl2::fuzz
