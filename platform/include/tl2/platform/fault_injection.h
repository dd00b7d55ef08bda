// Failures on demand, for tests: the platform layer's own calls consult this
// plan, so every layer above (library, patcher, tool) can be driven into its
// failure paths on both platforms. Idle, it costs one atomic load per call.
#pragma once

namespace tl2::platform {

enum class FaultPoint { open, read, write, size, setEndOfFile, lock, pages };

// The nth call (1 = the next one) at point from now on fails, and with
// persistent every later call there fails too. A read or write that fails
// transfers nothing. Replaces an earlier plan for the same point.
void injectFault(FaultPoint point, int nth, bool persistent = false);

// Forgets every plan.
void clearFaults();

// Used by the platform layer: true when this call at point is to fail.
bool shouldFail(FaultPoint point);

}  // namespace tl2::platform
