// What the tests of the check and apply steps share: an installation folder
// registered in a registry in memory, a patch folder that is the current
// directory, the library's ArchiveSystem, and small archives.
#pragma once

#include <gtest/gtest.h>
#include <tl2/archive.h>
#include <tl2/held.h>
#include <tl2/test_support.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "fake_registry.h"
#include "fake_ui.h"
#include "installation.h"
#include "patch_control.h"

namespace tl2::patcher::test {

struct ArchiveEntry {
    std::string name;
    std::uint32_t type = 1;
    std::string content;
};

class InstallationFixture : public testing::Test {
protected:
    InstallationFixture();
    ~InstallationFixture() override;

    // Registers the installation folder under the installation key, language
    // "deu" and version "2.0.1", with the Paths key beside it.
    void registerInstallation();

    // Absolute paths in the two folders, spelt as the steps spell them.
    std::string installed(const std::string& relative) const;
    std::string patchFile(const std::string& relative) const;

    static void writeFile(const std::string& path, const std::string& content);
    static std::string readFile(const std::string& path);

    // An archive of entries (language 0x407) and revision, built as the
    // archive's own tests build theirs.
    static void makeArchive(const std::string& path, std::uint32_t revision,
                            const std::vector<ArchiveEntry>& entries);
    // The entries of the archive at path, by name, type and language, and
    // its revision.
    std::vector<ArchiveEntry> archiveEntries(const std::string& path);
    std::uint32_t archiveRevision(const std::string& path);

    FileEntry& addFile(const std::string& source, const std::string& destination,
                       bool isPatch = false);

    tl2::test::TempDir root_;
    std::filesystem::path installFolder_;
    std::filesystem::path patchFolder_;
    FakeUi ui_;
    FakeRegistry registry_;
    Held<ArchiveSystem> archives_;
    PatchControl control_;
    Installation installation_;

private:
    std::filesystem::path previous_;
};

}  // namespace tl2::patcher::test
