/*
 * Builds a temporary patch folder and installation folder for a test, fills them with files and
 * archives, and reads the results back. The constructor makes the patch folder the current
 * directory for the whole process, and the destructor undoes that. Tests describe the patch in
 * control_ through addFile and set up the registry with registerInstallation, which the
 * constructor doesn't call. Archives are written by a builder but read back through archives_.
 */
#include "installation_fixture.h"

#include <fstream>
#include <iterator>

#include "archive_api_fixture.h"
#include "archive_builder.h"
#include "archive_contents.h"
#include "native_path.h"

namespace tl2::patcher::test {

namespace fs = std::filesystem;

InstallationFixture::InstallationFixture()
    : installFolder_(root_.path() / "game"),
      patchFolder_(root_.path() / "patch"),
      archives_(tl2::test::newArchiveSystem()),
      previous_(fs::current_path()) {
    fs::create_directories(installFolder_);
    fs::create_directories(patchFolder_);
    fs::current_path(patchFolder_);
    control_.patchLanguage = "deu";
    control_.patchVersion = "2.0.2";
}

// The body runs before the members are destroyed, so the process has left the patch folder by the
// time root_ goes.
InstallationFixture::~InstallationFixture() {
    fs::current_path(previous_);
}

// Version 2.0.1 is below the patch's 2.0.2 and the language is the same, so the defaults describe
// an older installation in the patch's language.
void InstallationFixture::registerInstallation() {
    registry_.key(installationPathsKeyPath);
    registry_.setText(installationKeyPath, "path.install", installFolder_.string());
    registry_.setText(installationKeyPath, "lang", "deu");
    registry_.setText(installationKeyPath, "Version", "2.0.1");
}

std::string InstallationFixture::installed(const std::string& relative) const {
    return installFolder_.string() + pathSeparator + relative;
}

// Follows the current directory, not patchFolder_, so a test that changes directory also changes
// the result.
std::string InstallationFixture::patchFile(const std::string& relative) const {
    return fs::current_path().string() + pathSeparator + relative;
}

// Missing parent folders are not created. A failed assertion leaves only this function, and the
// test goes on.
void InstallationFixture::writeFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    ASSERT_TRUE(out.good()) << path;
}

// A file that can't be opened reads as an empty string, without a failure.
std::string InstallationFixture::readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void InstallationFixture::makeArchive(const std::string& path, std::uint32_t revision,
                                      const std::vector<ArchiveEntry>& entries) {
    tl2::test::ArchiveBuilder builder;
    for (const ArchiveEntry& entry : entries) {
        builder.add(entry.name.c_str(), entry.type, 0x407, entry.content);
    }
    builder.header().revision = revision;
    builder.writeTo(path);
}

std::vector<ArchiveEntry> InstallationFixture::archiveEntries(const std::string& path) {
    const auto contents = tl2::test::readArchiveContents(*archives_, path);
    // EXPECT rather than ASSERT, since a function that returns a value can't use ASSERT; an
    // unreadable archive gives an empty list and a failed test.
    EXPECT_TRUE(contents) << path;
    std::vector<ArchiveEntry> entries;
    if (!contents) return entries;
    for (const auto& [key, content] : contents->entries) {
        const auto& [name, type, language] = key;
        entries.push_back({name, type, content});
    }
    return entries;
}

std::uint32_t InstallationFixture::archiveRevision(const std::string& path) {
    const auto contents = tl2::test::readArchiveContents(*archives_, path);
    EXPECT_TRUE(contents) << path;
    return contents ? contents->revision : 0;
}

FileEntry& InstallationFixture::addFile(const std::string& source, const std::string& destination,
                                        bool isPatch) {
    FileEntry entry;
    entry.source = source;
    entry.destination = destination;
    entry.isPatch = isPatch;
    return control_.files.emplace_back(entry);
}

}  // namespace tl2::patcher::test
