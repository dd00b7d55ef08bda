/*
 * Keeps the process's own record of held byte ranges in step with the kernel locks that the
 * callbacks take and release. Every operation holds the one mutex while its callback runs, so a
 * callback must not call back into the table. A file has an entry only while ranges are held on
 * it; each operation drops an entry it leaves empty.
 */
#include "range_lock_table.h"

#include <algorithm>

namespace tl2::platform::posix {

RangeLockTable& RangeLockTable::instance() {
    static RangeLockTable table;
    return table;
}

bool RangeLockTable::lock(FileIdentity file, const void* owner, ByteRange range,
                          const std::function<bool()>& acquire) {
    std::lock_guard guard(mutex_);
    // This creates an empty entry for a file not seen before; a refused lock removes it again
    // below.
    auto& ranges = held_[file];
    const bool taken = std::any_of(ranges.begin(), ranges.end(),
                                   [&](const Held& held) { return held.range.overlaps(range); });
    if (!taken) {
        // The slot is made before the kernel lock is taken: a failing
        // allocation must not leave a kernel lock that the table does not know.
        ranges.reserve(ranges.size() + 1);
        if (acquire()) {
            ranges.push_back({owner, range});
            return true;
        }
    }
    if (ranges.empty()) held_.erase(file);
    return false;
}

bool RangeLockTable::unlock(FileIdentity file, const void* owner, ByteRange range,
                            const std::function<bool()>& release) {
    std::lock_guard guard(mutex_);
    const auto entry = held_.find(file);
    if (entry == held_.end()) return false;
    auto& ranges = entry->second;
    const auto held = std::find_if(ranges.begin(), ranges.end(), [&](const Held& candidate) {
        return candidate.owner == owner && candidate.range == range;
    });
    // release runs only for an exact match, and when it fails the range stays recorded as held.
    if (held == ranges.end() || !release()) return false;
    ranges.erase(held);
    if (ranges.empty()) held_.erase(entry);
    return true;
}

void RangeLockTable::forgetOwner(FileIdentity file, const void* owner,
                                 const std::function<void()>& closeHandle) {
    std::lock_guard guard(mutex_);
    // Runs even when the file has no entry, since the handle must be closed either way.
    closeHandle();
    const auto entry = held_.find(file);
    if (entry == held_.end()) return;
    std::erase_if(entry->second, [&](const Held& held) { return held.owner == owner; });
    if (entry->second.empty()) held_.erase(entry);
}

}  // namespace tl2::platform::posix
