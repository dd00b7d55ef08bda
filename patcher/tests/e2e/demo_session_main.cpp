// The demo's run of patcher.exe in a virtual display, where nobody can click:
// the session clicks OK in each message dialog (the final "Fertig!"
// included), saves a picture of every window as it appears, and prints what
// it saw. Its exit code is the patcher's.
//
//   demo_session PATCHER FOLDER PICTURES
// PATCHER and FOLDER are Windows paths, PICTURES a Unix folder.
#include <cstdio>

#include "patcher_session.h"
#include "wine_display_settings.h"

int main(int argc, char** argv) {
    using namespace tl2::patcher::e2e;
    if (argc != 4) {
        std::fprintf(stderr, "usage: demo_session PATCHER FOLDER PICTURES\n");
        return 2;
    }
    if (!placeWindowsWithoutWindowManager("patcher.exe")) {
        std::fprintf(stderr, "cannot set up the display for patcher.exe\n");
        return 2;
    }
    SessionScript script;
    script.picturesFolder = argv[3];
    script.pollInterval = std::chrono::milliseconds(5);
    const SessionRecord record = runSession(argv[1], argv[2], script);
    for (const Scene& scene : record.scenes) {
        std::printf("window: %s\n", scene.newest.caption.c_str());
    }
    if (!record.failure.empty()) std::fprintf(stderr, "%s", record.failure.c_str());
    if (!record.exitCode) return 255;
    return static_cast<int>(*record.exitCode);
}
