// The byte-range locks held by the handles of this process, per file.
//
// Locks between processes are open file description locks, but those merge
// and split the ranges of one handle silently and a read-only handle can only
// take a shared one. This table keeps each handle's ranges as they were asked
// for, so that within the process every lock excludes every other lock on the
// same bytes (those of the same handle included) and an unlock must name
// exactly a held range.
#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <vector>

#include "tl2/platform/file.h"

namespace tl2::platform::posix {

// A file as the kernel knows it, the same for every path and handle to it:
// its device and inode.
using FileIdentity = platform::FileIdentity;

// Bytes [offset, offset + length); the end never wraps (checked by the caller).
struct ByteRange {
    std::uint64_t offset;
    std::uint64_t length;

    std::uint64_t end() const { return offset + length; }
    bool overlaps(const ByteRange& other) const {
        return offset < other.end() && other.offset < end();
    }
    bool operator==(const ByteRange&) const = default;
};

class RangeLockTable {
public:
    static RangeLockTable& instance();

    // Records range for owner when it overlaps no range held on file and
    // acquire (the cross-process lock) succeeds; the check, acquire and the
    // record happen under one lock.
    bool lock(FileIdentity file, const void* owner, ByteRange range,
              const std::function<bool()>& acquire);

    // Forgets range when owner holds exactly it and release succeeds.
    bool unlock(FileIdentity file, const void* owner, ByteRange range,
                const std::function<bool()>& release);

    // Forgets every range of owner after closeHandle ran, under the table's
    // lock, so that no other handle finds the bytes free while the kernel
    // still holds them for the closing one.
    void forgetOwner(FileIdentity file, const void* owner,
                     const std::function<void()>& closeHandle);

private:
    struct Held {
        const void* owner;
        ByteRange range;
    };

    std::mutex mutex_;
    std::map<FileIdentity, std::vector<Held>> held_;
};

}  // namespace tl2::platform::posix
