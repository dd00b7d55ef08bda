/*
 * Starts a program and plays its user: it polls for the program's visible windows, records each
 * new one as a scene, takes pictures if asked, and clicks a button. runSession owns the loop; on
 * each pass handleNewWindows compares the open windows with the handles seen so far and passes the
 * new ones to act. A session ends when the program does, when the timeout has passed, or when the
 * script's terminateWhen returns true; the exit code is read only in the first case. Problems are
 * collected as text in the record's failure.
 */
#include "patcher_session.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <set>

#include "screen_picture.h"

namespace tl2::patcher::e2e {
namespace {

// Wine paints a window shortly after it is shown; a picture of a dialog that
// waits for the user waits this long. A window whose work goes on (a progress
// window) is pictured sooner, before that work ends.
constexpr DWORD dialogPaintDelayMs = 700;
constexpr DWORD progressPaintDelayMs = 150;
constexpr LONG pictureMargin = 8;

// Owns the process and thread handles that CreateProcessA returned. Copying is forbidden because
// two owners would close the same handles twice.
class ChildProcess {
public:
    explicit ChildProcess(const PROCESS_INFORMATION& info) : info_(info) {}
    ~ChildProcess() {
        // Ends a program that still runs, as after a timeout. TerminateProcess returns before the
        // process is gone, so the wait follows, bounded to ten seconds.
        if (WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT) {
            TerminateProcess(info_.hProcess, 255);
            WaitForSingleObject(info_.hProcess, 10000);
        }
        CloseHandle(info_.hThread);
        CloseHandle(info_.hProcess);
    }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    DWORD id() const { return info_.dwProcessId; }
    // The program's windows all belong to its main thread.
    HANDLE mainThread() const { return info_.hThread; }
    bool waitForEnd(DWORD ms) const {
        return WaitForSingleObject(info_.hProcess, ms) == WAIT_OBJECT_0;
    }
    // False when the program had ended already.
    bool terminate() const {
        // The program may have ended by itself since the last wait; it then does not count as
        // terminated.
        if (waitForEnd(0)) return false;
        TerminateProcess(info_.hProcess, 1);
        return waitForEnd(10000);
    }
    DWORD exitCode() const {
        // Meaningful only after waitForEnd has returned true, since a running process reports
        // STILL_ACTIVE.
        DWORD code = 0;
        GetExitCodeProcess(info_.hProcess, &code);
        return code;
    }

private:
    PROCESS_INFORMATION info_;
};

// The program's windows with a small margin of the screen around them.
RECT pictureArea(const std::vector<WindowSnapshot>& windows) {
    // The list must not be empty; a scene's list holds at least its newest window. Windows
    // spanning 100 to 400 and 350 to 700 give 100 to 700, and with the margin 92 to 708, clipped
    // to the screen.
    RECT area = windows.front().bounds;
    for (const WindowSnapshot& window : windows) UnionRect(&area, &area, &window.bounds);
    area.left = std::max(0L, area.left - pictureMargin);
    area.top = std::max(0L, area.top - pictureMargin);
    area.right = std::min<LONG>(GetSystemMetrics(SM_CXSCREEN), area.right + pictureMargin);
    area.bottom = std::min<LONG>(GetSystemMetrics(SM_CYSCREEN), area.bottom + pictureMargin);
    return area;
}

void takePicture(const Scene& scene, const std::string& unixPath, HANDLE mainThread,
                 SessionRecord& record) {
    const std::string& caption = scene.newest.caption;
    // An OK button marks a dialog that waits for the user and can take the longer delay.
    Sleep(scene.newest.hasControl(IDOK) ? dialogPaintDelayMs : progressPaintDelayMs);
    // The window may have closed during the delay, and the picture would then show something else.
    if (!IsWindowVisible(scene.newest.handle)) {
        record.failure += "\"" + caption + "\" was gone before its picture\n";
        return;
    }
    // The program's windows stand still while the screen is copied. Nothing may return between
    // these two calls, or the program would stay suspended.
    SuspendThread(mainThread);
    const bool saved = saveScreenPicture(pictureArea(scene.all), unixPath);
    ResumeThread(mainThread);
    if (!saved) record.failure += "no picture of \"" + caption + "\" at " + unixPath + "\n";
}

// A name for the n-th window's picture: its number and its caption's letters
// and digits.
std::string numberedPictureName(std::size_t n, const std::string& caption) {
    // Window 3 with the caption "Datei wird kopiert..." becomes "03-datei-wird-kopiert.png": each
    // run of other characters gives one hyphen, and hyphens at the end are dropped. The leading
    // digits keep name from ever becoming empty.
    char number[8];
    std::snprintf(number, sizeof number, "%02zu", n);
    std::string name = number;
    name += '-';
    for (const char c : caption) {
        if (std::isalnum(static_cast<unsigned char>(c))) {
            name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        } else if (name.back() != '-') {
            name += '-';
        }
    }
    while (name.back() == '-') name.pop_back();
    return name + ".png";
}

void act(const Scene& scene, const SessionScript& script, HANDLE mainThread,
         SessionRecord& record) {
    const std::string& caption = scene.newest.caption;
    // The picture comes before the click, which may close the window. A picture asked for by
    // caption takes precedence over the numbered ones.
    if (const auto picture = script.pictures.find(caption); picture != script.pictures.end()) {
        takePicture(scene, picture->second, mainThread, record);
    } else if (!script.picturesFolder.empty()) {
        takePicture(
            scene, script.picturesFolder + "/" + numberedPictureName(record.scenes.size(), caption),
            mainThread, record);
    }
    // A scripted click replaces the default OK. A window with neither, such as the status window,
    // is left alone.
    if (const auto scripted = script.clicks.find(caption); scripted != script.clicks.end()) {
        clickButton(scene.newest.handle, scripted->second);
    } else if (scene.newest.hasControl(IDOK)) {
        clickButton(scene.newest.handle, IDOK);
    }
}

// Records and handles the windows that have appeared since the last look.
void handleNewWindows(const ChildProcess& child, std::set<HWND>& seen, const SessionScript& script,
                      SessionRecord& record) {
    // Nothing new means no snapshots, which keeps most passes cheap; an empty list of windows also
    // returns here.
    const std::vector<HWND> windows = visibleWindowsOf(child.id());
    if (std::all_of(windows.begin(), windows.end(), [&](HWND w) { return seen.count(w) > 0; })) {
        return;
    }
    // Old windows are read again as well, because a scene shows everything that is open when the
    // new window appears.
    std::vector<WindowSnapshot> all;
    for (HWND window : windows) {
        WindowSnapshot snapshot = snapshotWindow(window);
        // A window destroyed while it was read leaves a partial snapshot; it
        // lived too briefly to be seen.
        if (IsWindow(window)) {
            all.push_back(std::move(snapshot));
        } else {
            seen.insert(window);
        }
    }
    for (const WindowSnapshot& window : all) {
        // Two windows that are new in the same look each get a scene, both with the same list of
        // all windows.
        if (!seen.insert(window.handle).second) continue;
        record.scenes.push_back({window, all});
        act(record.scenes.back(), script, child.mainThread(), record);
    }
}

}  // namespace

// Gives the first window with this caption, or null. The pointer leads into the scene and is valid
// only as long as the scene is.
const WindowSnapshot* Scene::window(const std::string& caption) const {
    const auto found = std::find_if(all.begin(), all.end(),
                                    [&](const WindowSnapshot& w) { return w.caption == caption; });
    return found == all.end() ? nullptr : &*found;
}

const Scene* SessionRecord::sceneOf(const std::string& caption) const {
    const auto found = std::find_if(scenes.begin(), scenes.end(),
                                    [&](const Scene& s) { return s.newest.caption == caption; });
    return found == scenes.end() ? nullptr : &*found;
}

std::vector<std::string> SessionRecord::captions() const {
    std::vector<std::string> result;
    for (const Scene& scene : scenes) result.push_back(scene.newest.caption);
    return result;
}

SessionRecord runSession(const std::string& program, const std::string& folder,
                         const SessionScript& script) {
    SessionRecord record;
    // The quotes keep a program path with spaces together as one argument.
    std::string commandLine = "\"" + program + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        folder.c_str(), &startup, &info)) {
        record.failure = "cannot start " + program + ": error " + std::to_string(GetLastError());
        return record;
    }
    // Takes over the handles at once, so that every return below closes them.
    const ChildProcess child(info);
    std::set<HWND> seen;
    const auto deadline = std::chrono::steady_clock::now() + script.timeout;
    const auto pollInterval = static_cast<DWORD>(script.pollInterval.count());
    // The wait is both the pause between looks and the test for the end. A window that opens and
    // closes within one interval is not recorded.
    while (!child.waitForEnd(pollInterval)) {
        if (std::chrono::steady_clock::now() > deadline) {
            record.failure += "the program did not end within the timeout\n";
            return record;
        }
        handleNewWindows(child, seen, script, record);
        // Called on each pass after the windows are handled, so a script can also use it just to
        // watch something and return false.
        if (script.terminateWhen && script.terminateWhen()) {
            record.terminated = child.terminate();
            return record;
        }
    }
    record.exitCode = child.exitCode();
    return record;
}

}  // namespace tl2::patcher::e2e
