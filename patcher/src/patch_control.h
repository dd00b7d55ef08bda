// The parsed control file: what a patch is made for, which files it brings and
// which registry values it writes. One instance lives for the whole run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tl2::patcher {

// The longest texts the fields take; the fixed fields they stand for keep one
// more byte for the terminator.
inline constexpr std::size_t maxLanguageLength = 3;
inline constexpr std::size_t maxVersionLength = 50;
inline constexpr std::size_t maxTitleLength = 100;
inline constexpr std::size_t maxPathLength = 259;  // paths, registry names and values

struct FileEntry {
    std::string source;       // relative to the patch folder until made absolute
    std::string destination;  // relative to the installation folder until made absolute
    std::uint32_t patchRevision = 0;
    std::uint32_t installedRevision = 0;
    bool isPatch = false;  // source is a patch archive to merge into destination
};

struct RegistryEntry {
    std::string name;
    std::string value;
    bool isPath = false;  // value is relative to the installation folder
};

// A comment that records a file's size and checksum, as read.
struct ChecksumComment {
    std::size_t line = 0;  // from 1
    std::string text;      // from its "//" to the end of its line
};

struct PatchControl {
    std::string patchLanguage;
    std::string patchVersion;
    std::string title;
    std::vector<RegistryEntry> registryEntries;
    std::vector<FileEntry> files;
    std::vector<ChecksumComment> checksumComments;

    std::int32_t registryCount() const { return static_cast<std::int32_t>(registryEntries.size()); }
    std::int32_t fileCount() const { return static_cast<std::int32_t>(files.size()); }
};

}  // namespace tl2::patcher
