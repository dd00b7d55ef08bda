// Whole files of the local file system as byte strings, for entry contents
// and manifests.
#pragma once

#include <string>

namespace tl2arc {

// Why the file at path cannot be opened for reading, as far as can be told:
// "no such file", "is a folder, not a file", or no permission or in use.
std::string whyUnreadable(const std::string& path);

// Throws ToolError naming path when the file cannot be read.
std::string readLocalFile(const std::string& path);

// Creates or replaces the file; throws ToolError naming path on failure.
void writeLocalFile(const std::string& path, const std::string& bytes);

}  // namespace tl2arc
