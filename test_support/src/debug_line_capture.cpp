/*
 * Records debug lines by making the capture object the debug sink from construction to
 * destruction, with a mutex guarding the list between writing and reading threads.
 */
#include "tl2/platform/system.h"
#include "tl2/test_support.h"

namespace tl2::test {

DebugLineCapture::DebugLineCapture() {
    platform::setDebugSink(&DebugLineCapture::collect, this);
}

DebugLineCapture::~DebugLineCapture() {
    platform::setDebugSink(nullptr, nullptr);
}

std::vector<std::string> DebugLineCapture::lines() const {
    std::lock_guard guard(mutex_);
    return lines_;
}

// A static function, as the sink is a plain function pointer; the object comes back through
// context.
void DebugLineCapture::collect(const char* line, void* context) {
    auto* capture = static_cast<DebugLineCapture*>(context);
    std::lock_guard guard(capture->mutex_);
    capture->lines_.emplace_back(line);
}

}  // namespace tl2::test
