// The settable receiver of debug lines, shared by both platform forms.
#pragma once

namespace tl2::platform::detail {

// Hands line to the sink set with setDebugSink; false when none is set, so
// that the caller writes it to the platform's default output.
bool sendToDebugSink(const char* line);

}  // namespace tl2::platform::detail
