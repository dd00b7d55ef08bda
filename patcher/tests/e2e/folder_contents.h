// Everything under a folder, to show that a run changed nothing there, or
// only what it had to.
#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace tl2::patcher::e2e {

// Relative path (with "/") → the file's bytes; a folder maps to "<folder>".
using FolderContents = std::map<std::string, std::string>;

FolderContents folderContents(const std::filesystem::path& root);

// The paths that were added, removed or changed from before to after, one a
// line; empty when nothing changed.
std::string changedPaths(const FolderContents& before, const FolderContents& after);

std::string fileBytes(const std::filesystem::path& file);
void writeFileBytes(const std::filesystem::path& file, const std::string& bytes);

}  // namespace tl2::patcher::e2e
