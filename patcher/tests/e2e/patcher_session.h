// Runs patcher.exe in a folder the way a player would, and records what it
// shows: each window once it is on screen, together with every other window
// of the program at that moment. Buttons are clicked as the script says, or
// OK by default; pictures of the screen are taken on request.
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "window_click.h"
#include "window_snapshot.h"

namespace tl2::patcher::e2e {

// What to do with windows, chosen by caption.
struct SessionScript {
    // The button (or closeBox) to click in a window with this caption; windows
    // not named here get OK clicked when they have it, and are left alone
    // otherwise.
    std::map<std::string, int> clicks;
    // A picture of the program's windows, saved as a PNG at this Unix path
    // once a window with this caption has appeared and been painted. The
    // program is held still while the picture is taken, so that a progress
    // window is caught while its work goes on.
    std::map<std::string, std::string> pictures;
    // When set, a picture of every window as it appears, saved in this Unix
    // folder as NN-caption.png (NN counting the windows from 01).
    std::string picturesFolder;
    // When set, asked after every look; once it returns true the program is
    // ended from outside as the task manager ends it (TerminateProcess).
    std::function<bool()> terminateWhen;
    std::chrono::seconds timeout{90};
    // How often the program's windows are looked at; a window that lives
    // shorter than this may be missed.
    std::chrono::milliseconds pollInterval{50};
};

// The program's windows at the moment one of them appeared.
struct Scene {
    WindowSnapshot newest;
    std::vector<WindowSnapshot> all;  // bottom to top, newest included

    // The window with this caption at that moment, if one was on screen.
    const WindowSnapshot* window(const std::string& caption) const;
};

struct SessionRecord {
    std::vector<Scene> scenes;      // in the order the windows appeared
    std::optional<DWORD> exitCode;  // none when the run did not end in time or was ended
    bool terminated = false;        // ended by terminateWhen while it still ran
    std::string failure;            // what went wrong with the session itself

    // The first scene whose newest window has this caption.
    const Scene* sceneOf(const std::string& caption) const;
    std::vector<std::string> captions() const;
};

// Starts program with folder as its current directory and watches it until
// it ends or the script's timeout passes (the program is then ended).
SessionRecord runSession(const std::string& program, const std::string& folder,
                         const SessionScript& script = {});

}  // namespace tl2::patcher::e2e
