/*
 * Looks for the window every 20 ms on a thread that starts with the object. Both answered() and
 * the destructor join that thread, so snapshot_ is read only after the last write to it.
 */
#include "window_answerer.h"

#include <chrono>

namespace tl2::patcher::e2e {

// thread_ is declared last, so the members that answer() uses exist before it starts.
WindowAnswerer::WindowAnswerer(std::string caption, int button)
    : caption_(std::move(caption)), button_(button), thread_(&WindowAnswerer::answer, this) {}

WindowAnswerer::~WindowAnswerer() {
    if (thread_.joinable()) thread_.join();
}

const std::optional<WindowSnapshot>& WindowAnswerer::answered() {
    if (thread_.joinable()) thread_.join();
    return snapshot_;
}

void WindowAnswerer::answer() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!snapshot_ && std::chrono::steady_clock::now() < deadline) {
        for (HWND window : visibleWindowsOf(GetCurrentProcessId())) {
            if (windowText(window) != caption_) continue;
            // Recorded first, since the click may close the window.
            snapshot_ = snapshotWindow(window);
            clickButton(window, button_);
            break;
        }
        if (!snapshot_) Sleep(20);
    }
    done_ = true;
}

}  // namespace tl2::patcher::e2e
