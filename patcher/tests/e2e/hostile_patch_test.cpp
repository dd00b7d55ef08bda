// Patch folders made to do harm: paths that leave their folder, device
// names, paths too long for their field, huge counts, patch archives that are
// no archives, installed archives that cannot be edited. Each ends the run
// with its dialog and exit code 1, and nothing on disk or in the registry
// has changed: not outside the installation folder, and no installed
// archive.
#include <gtest/gtest.h>
#include <windows.h>

#include <map>

#include "game_archive.h"
#include "game_registry.h"
#include "installed_game.h"
#include "refusal_case.h"
#include "resource_ids.h"
#include "unix_command.h"

namespace tl2::patcher::e2e {
namespace {

namespace fs = std::filesystem;

// A control file of one file entry and one registry value.
std::string controlFile(const std::string& counts, const std::string& fileEntry) {
    return "LANGUAGE: deu\nVERSION: 2.0.2\n" + counts + "\nFILE: 0\n" + fileEntry +
           "REGISTRY: 0\nNAME: Version\nVALUE: 2.0.2\n";
}

std::string plainEntry(const std::string& source, const std::string& destination) {
    return controlFile("FILECOUNT: 1\nREGISTRYCOUNT: 1",
                       "SOURCE: " + source + "\nDEST: " + destination + "\nPATCH: 0\n");
}

const std::string archiveEntry = controlFile(
    "FILECOUNT: 1\nREGISTRYCOUNT: 1", "SOURCE: world.pat\nDEST: data\\world.dat\nPATCH: 1\n");

// A 241-character path: a token that fits its field, but not once it is
// joined to the installation folder.
const std::string longPath = std::string(120, 'd') + "\\" + std::string(120, 'f');

bool writable(const std::string& path) {
    const HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    CloseHandle(file);
    return true;
}

// Waits up to 10 seconds for a Unix command to make path writable or not, as
// wanted; true once it is.
bool awaitWritable(const std::string& path, bool wanted) {
    for (int i = 0; i < 100 && writable(path) != wanted; ++i) Sleep(100);
    return writable(path) == wanted;
}

class HostileFolder : public InstalledGame {
public:
    // The read-only attribute does not stop root under Wine, so for root the
    // file is made immutable on the Unix side as well.
    void makeInstalledArchiveReadOnly() {
        const std::string path = gamePath("data\\world.dat");
        ASSERT_TRUE(SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY));
        if (!writable(path)) return;
        const std::string unixPath = unixPathOf(path);
        if (!unixPath.empty() && startUnixCommand("chattr +i '" + unixPath + "'") &&
            awaitWritable(path, false)) {
            immutable_ = unixPath;
            return;
        }
        GTEST_SKIP() << "this user can write a read-only file, and chattr +i did not help";
    }

    // The installed archive, opened by the test as another program would.
    void holdInstalledArchive() {
        held_ = CreateFileA(gamePath("data\\world.dat").c_str(), GENERIC_READ, FILE_SHARE_READ,
                            nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(held_, INVALID_HANDLE_VALUE);
    }

protected:
    void SetUp() override {
        InstalledGame::SetUp();
        writeArchive(gamePath("data\\world.dat"), 1, {{"terrain", 1, 0x0407, "hills", 1}});
        writeArchive(patchPath("world.pat"), 1, {{"terrain", 1, 0x0407, "mountains", 2}});
        writeFileBytes(patch("notes.txt"), "notes of 2.0.2");
    }

    void TearDown() override {
        if (held_ != INVALID_HANDLE_VALUE) CloseHandle(held_);
        if (!immutable_.empty()) {
            EXPECT_TRUE(startUnixCommand("chattr -i '" + immutable_ + "'") &&
                        awaitWritable(gamePath("data\\world.dat"), true))
                << "cannot remove " << immutable_;
        }
        InstalledGame::TearDown();
    }

    HANDLE held_ = INVALID_HANDLE_VALUE;
    std::string immutable_;
};

using Hostility = RefusalCase<HostileFolder>;

class HostilePatch : public HostileFolder, public testing::WithParamInterface<Hostility> {};

TEST_P(HostilePatch, IsRefusedWithoutChangingAnything) {
    const Hostility& hostility = GetParam();
    hostility.arrange(*this);
    if (IsSkipped()) return;
    const SessionRecord record = runChangingNothing();

    EXPECT_EQ(record.exitCode, 1u);
    ASSERT_FALSE(record.scenes.empty());
    EXPECT_EQ(record.captions().back(), hostility.caption)
        << testing::PrintToString(record.captions());
    const Scene& last = record.scenes.back();
    if (hostility.filled) {
        for (const auto& [control, text] : hostility.filled(*this)) {
            EXPECT_EQ(last.newest.control(control).text, text) << "control " << control;
        }
    } else {
        EXPECT_EQ(last.newest.textsOf("Static"), hostility.statics);
    }
}

// A control file made for the folder at hand, for paths that name its files.
Hostility corrupt(const char* name,
                  std::function<std::string(const HostileFolder&)> controlTextFor) {
    return {name,
            [controlTextFor](HostileFolder& folder) {
                folder.writeControlFile(controlTextFor(folder));
            },
            errorCaption, nullptr, corruptControlFileTexts};
}

Hostility corrupt(const char* name, const std::string& controlText) {
    return corrupt(name, [controlText](const HostileFolder&) { return controlText; });
}

Hostility missing(const char* name, std::function<void(HostileFolder&)> arrange,
                  std::function<std::string(const HostileFolder&)> shownPath) {
    return {name,
            std::move(arrange),
            errorCaption,
            [shownPath](const HostileFolder& folder) {
                return std::map<int, std::string>{{CONTROL_MISSING_FILE_PATH, shownPath(folder)}};
            },
            {}};
}

Hostility notCopied(const char* name, std::function<void(HostileFolder&)> arrange) {
    return {name,
            [arrange](HostileFolder& folder) {
                folder.writeControlFile(archiveEntry);
                arrange(folder);
            },
            errorCaption, nullptr, copyFailedTexts};
}

INSTANTIATE_TEST_SUITE_P(
    Folders, HostilePatch,
    testing::Values(
        corrupt("DestinationClimbsOut", plainEntry("notes.txt", "..\\outside.txt")),
        corrupt("SourceClimbsOut", plainEntry("..\\outside.txt", "notes.txt")),
        corrupt("ClimbsWithSlashes", plainEntry("notes.txt", "data/../../outside.txt")),
        // An absolute path to a file that the run must leave alone.
        corrupt("AbsoluteDestination",
                [](const HostileFolder& folder) {
                    return plainEntry("notes.txt", folder.outsidePath());
                }),
        corrupt("DeviceAsDestination", plainEntry("notes.txt", "data\\com1.txt")),
        corrupt("DeviceAsSource", plainEntry("CON", "notes.txt")),
        corrupt("PathLongerThanItsField", plainEntry("notes.txt", std::string(300, 'a'))),
        // A registry value marked as a path is held to the same rules.
        corrupt("RegistryPathClimbsOut",
                "LANGUAGE: deu\nVERSION: 2.0.2\nFILECOUNT: 1\nREGISTRYCOUNT: 1\nFILE: 0\n"
                "SOURCE: notes.txt\nDEST: notes.txt\nPATCH: 0\n"
                "REGISTRY: 0\nNAME: maps\nVALUE: ..\\maps\nPATH: 1\n"),
        corrupt("HugeFileCount", controlFile("FILECOUNT: 2147483647\nREGISTRYCOUNT: 1",
                                             "SOURCE: notes.txt\nDEST: notes.txt\nPATCH: 0\n")),
        corrupt("NegativeRegistryCount",
                controlFile("FILECOUNT: 1\nREGISTRYCOUNT: -5",
                            "SOURCE: notes.txt\nDEST: notes.txt\nPATCH: 0\n")),
        missing(
            "JoinedDestinationTooLong",
            [](HostileFolder& folder) {
                folder.writeControlFile(plainEntry("notes.txt", longPath));
            },
            [](const HostileFolder&) { return longPath; }),
        missing(
            "PatchArchiveIsNoArchive",
            [](HostileFolder& folder) {
                folder.writeControlFile(archiveEntry);
                writeFileBytes(folder.patch("world.pat"), "this is no archive");
            },
            [](const HostileFolder& folder) { return folder.patchPath("world.pat"); }),
        missing(
            "PatchArchiveIsAFolder",
            [](HostileFolder& folder) {
                folder.writeControlFile(archiveEntry);
                fs::remove(folder.patch("world.pat"));
                fs::create_directory(folder.patch("world.pat"));
            },
            [](const HostileFolder& folder) { return folder.patchPath("world.pat"); }),
        notCopied("ReadOnlyInstalledArchive",
                  [](HostileFolder& folder) { folder.makeInstalledArchiveReadOnly(); }),
        notCopied("InstalledArchiveHeldOpen",
                  [](HostileFolder& folder) { folder.holdInstalledArchive(); })),
    nameOf<HostileFolder>);

}  // namespace
}  // namespace tl2::patcher::e2e
