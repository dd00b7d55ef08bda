// Whole files of the local file system as byte strings, for entry contents
// and manifests.
#pragma once

#include <string>

namespace tl2arc {

// Throws ToolError naming path when the file cannot be read.
std::string readLocalFile(const std::string& path);

// Creates or replaces the file; throws ToolError naming path on failure.
void writeLocalFile(const std::string& path, const std::string& bytes);

}  // namespace tl2arc
