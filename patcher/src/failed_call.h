// A call that throws (most likely std::bad_alloc) counts as a call that
// failed, so that no exception leaves a step of the run: the step shows the
// dialog it shows when that call reports failure.
#pragma once

namespace tl2::patcher {

template <class Call>
bool succeeds(Call&& call) noexcept {
    try {
        return call();
    } catch (...) {
        return false;
    }
}

}  // namespace tl2::patcher
