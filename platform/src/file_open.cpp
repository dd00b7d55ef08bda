/*
 * Opens a file in the steps both platform forms share: refuse what needs no system call, let
 * openSystemFile ask the system, then pass the file through recordedIfRecording.
 */
#include <utility>

#include "change_recording.h"
#include "open_request.h"
#include "tl2/platform/fault_injection.h"

namespace tl2::platform {
namespace {

// No path, an injected fault, or emptying a file without write access.
bool isRefusedUpFront(const OpenRequest& request) {
    // The null check comes first, so a null path does not use up a call of the open fault plan.
    return request.path == nullptr || shouldFail(FaultPoint::open) ||
           (request.creates() && request.access == Access::read);
}

}  // namespace

std::unique_ptr<File> File::open(const char* path, Access access, Share share,
                                 Disposition disposition, OpenError* error, AccessPattern pattern) {
    OpenError ignored;
    OpenError& result = error != nullptr ? *error : ignored;
    // Set before any check, so that a refusal up front already reports other.
    result = OpenError::other;
    const OpenRequest request{path, access, share, disposition, pattern};
    if (isRefusedUpFront(request)) return nullptr;
    std::unique_ptr<File> file = openSystemFile(request, result);
    if (file == nullptr) return nullptr;
    result = OpenError::none;
    return recordedIfRecording(path, request.creates(), std::move(file));
}

}  // namespace tl2::platform
