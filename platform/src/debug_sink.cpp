#include "debug_sink.h"

#include <mutex>

#include "tl2/platform/system.h"

namespace tl2::platform {
namespace {

// The sink runs under this mutex: lines from several threads never
// interleave, and once setDebugSink returns the old sink is not running and
// will not be called again, so its context may be destroyed.
std::mutex sinkMutex;
DebugSink currentSink = nullptr;
void* currentContext = nullptr;

}  // namespace

void setDebugSink(DebugSink sink, void* context) {
    std::lock_guard guard(sinkMutex);
    currentSink = sink;
    currentContext = sink != nullptr ? context : nullptr;
}

bool detail::sendToDebugSink(const char* line) {
    std::lock_guard guard(sinkMutex);
    if (currentSink == nullptr) return false;
    currentSink(line, currentContext);
    return true;
}

}  // namespace tl2::platform
