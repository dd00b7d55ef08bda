// Tells from another thread whether an archive's index lock is held: the
// probe thread removes an entry that does not exist, which enters the index
// lock and changes nothing.
#pragma once

#include <tl2/archive.h>

#include <atomic>
#include <thread>

namespace tl2::test {

class IndexLockProbe {
public:
    // Starts the probe thread at once.
    explicit IndexLockProbe(Archive& archive);
    // Waits for the probe thread: the lock must be free by then.
    ~IndexLockProbe();
    IndexLockProbe(const IndexLockProbe&) = delete;
    IndexLockProbe& operator=(const IndexLockProbe&) = delete;

    // True when the probe has still not got through after 50 ms.
    bool stillWaiting() const;
    // True when the probe gets through within 10 s.
    bool getsThrough() const;

private:
    std::atomic<bool> through_{false};
    std::thread thread_;
};

}  // namespace tl2::test
