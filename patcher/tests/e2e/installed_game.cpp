/*
 * Sets up a small game installation with its registry values, runs the patcher on it and compares
 * the state before and after. The folders are each test's own, but the registry key is shared, so
 * it is cleared both before and after a test. Derived fixtures call the base SetUp before they
 * write files and the base TearDown after they have released theirs. Paths reach the patcher as
 * ANSI text, while the file calls here use wide paths.
 */
#include "installed_game.h"

#include <windows.h>

#include <map>

#include "game_registry.h"
#include "resource_ids.h"
#include "wine_display_settings.h"

namespace tl2::patcher::e2e {

namespace fs = std::filesystem;

// The result points into scene and is valid only as long as scene is; null when no window has the
// control.
const WindowSnapshot* statusWindowIn(const Scene& scene) {
    for (const WindowSnapshot& window : scene.all) {
        if (window.hasControl(CONTROL_STEP_CHECK)) return &window;
    }
    return nullptr;
}

std::string unixPath(const std::string& windowsPath) {
    // Drops the drive, so Z:\tmp\a becomes /tmp/a. The path must begin with a drive letter and
    // colon.
    std::string path = windowsPath.substr(2);
    for (char& c : path) {
        if (c == '\\') c = '/';
    }
    return path;
}

// The path's own wide form goes to the system: its narrow form here is
// UTF-8, not the ANSI code page that the patcher's paths are in.
std::string windowsPath(const fs::path& path) {
    wchar_t full[MAX_PATH];
    const DWORD length = GetFullPathNameW(path.c_str(), MAX_PATH, full, nullptr);
    // On success the length leaves out the terminator, so 259 characters is the most that passes;
    // a buffer too small gives the size needed instead.
    if (length == 0 || length >= MAX_PATH) return {};
    char ansi[MAX_PATH * 2];
    const int size = WideCharToMultiByte(CP_ACP, 0, full, static_cast<int>(length), ansi,
                                         static_cast<int>(sizeof ansi), nullptr, nullptr);
    return std::string(ansi, static_cast<std::size_t>(size));
}

fs::path pathFromAnsi(const std::string& ansi) {
    // A byte gives at most one wide character; double-byte characters give fewer, hence the resize
    // below.
    std::wstring wide(ansi.size(), L'\0');
    const int length = MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()),
                                           wide.data(), static_cast<int>(wide.size()));
    wide.resize(static_cast<std::size_t>(length));
    return fs::path(wide);
}

void expectDisplayForPatcher() {
    // With no buffer the call returns the size needed, terminator included, and 0 when the
    // variable is not set.
    ASSERT_GT(GetEnvironmentVariableA("DISPLAY", nullptr, 0), 0u)
        << "the patcher's windows need an X display; scripts/test starts Xvfb for them";
    ASSERT_TRUE(placeWindowsWithoutWindowManager("patcher.exe"));
}

void InstalledGame::SetUp() {
    expectDisplayForPatcher();
    root_ = directory_.path();
    game_ = root_ / "game";
    patch_ = root_ / "patch";
    fs::create_directories(game_);
    fs::create_directories(patch_);
    writeFileBytes(root_ / "outside.txt", "beside the game");

    // Clears what an earlier run may have left, and so has to come before the values are set.
    removeGameKey(installationKey);
    createGameKey(pathsKey);
    setGameValue(installationKey, "path.install", windowsPath(game_));
    setGameValue(installationKey, "lang", "deu");
    setGameValue(installationKey, "Version", "2.0.1");
}

void InstalledGame::TearDown() {
    removeGameKey(installationKey);
    // A file made read-only by a test must not keep its folder.
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root_)) {
        SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
    }
    fs::remove_all(root_);
}

std::string InstalledGame::gamePath(const std::string& relative) const {
    return windowsPath(game_) + "\\" + relative;
}

std::string InstalledGame::patchPath(const std::string& relative) const {
    return windowsPath(patch_) + "\\" + relative;
}

void InstalledGame::writeControlFile(const std::string& text) const {
    writeFileBytes(patch_ / "patch.dat", text);
}

SessionRecord InstalledGame::run(SessionScript script) const {
    SessionRecord record = runSession(TL2_PATCHER_EXE, windowsPath(patch_), script);
    // EXPECT, since ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(record.failure, "");
    return record;
}

SessionRecord InstalledGame::runChangingNothing(SessionScript script) const {
    // Taken right before the run, so all arranging must be done by now.
    const FolderContents before = everything();
    const std::map<std::string, std::string> valuesBefore = gameValues();
    SessionRecord record = run(std::move(script));
    EXPECT_EQ(changedPaths(before, everything()), "");
    EXPECT_EQ(gameValues(), valuesBefore);
    return record;
}

}  // namespace tl2::patcher::e2e
