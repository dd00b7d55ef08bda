// Answers a window of this very process from a thread of its own, while the
// test's thread sits in the window's modal loop: waits until a window with
// the caption is on screen, records it and clicks a button.
#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <thread>

#include "window_click.h"
#include "window_snapshot.h"

namespace tl2::patcher::e2e {

class WindowAnswerer {
public:
    // button may be closeBox.
    WindowAnswerer(std::string caption, int button);
    ~WindowAnswerer();
    WindowAnswerer(const WindowAnswerer&) = delete;
    WindowAnswerer& operator=(const WindowAnswerer&) = delete;

    // True once the window was answered or the wait gave up.
    bool done() const { return done_; }

    // Waits for the answer; the window as it was before the click, or none
    // when it did not appear within 20 seconds.
    const std::optional<WindowSnapshot>& answered();

private:
    void answer();

    std::string caption_;
    int button_;
    std::optional<WindowSnapshot> snapshot_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

}  // namespace tl2::patcher::e2e
