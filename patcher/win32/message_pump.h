// Keeps the windows alive while long work runs on the one thread.
#pragma once

namespace tl2::patcher {

// Dispatches every message waiting in the thread's queue, then returns. It
// does no dialog keyboard handling: in the modeless windows Tab, Enter and
// Esc mean nothing, and their buttons work by mouse.
void pumpMessages();

}  // namespace tl2::patcher
