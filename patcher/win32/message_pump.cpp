/*
 * Empties the calling thread's message queue without waiting, dispatching each message to its
 * window.
 */
#include "message_pump.h"

#include <windows.h>

namespace tl2::patcher {

void pumpMessages() {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

}  // namespace tl2::patcher
