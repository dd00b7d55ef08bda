// A patch folder: patch.dat beside the payload files it names. Paths in the
// control file are relative and separated by "\"; on the local file system
// they are joined to the folder they are relative to.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tl2arc {

// The local file that a control-file path names inside base.
std::filesystem::path localPath(const std::filesystem::path& base, std::string_view controlPath);

// A relative local path as the control file writes it: its parts joined by "\".
std::string controlPath(const std::filesystem::path& relative);

}  // namespace tl2arc
