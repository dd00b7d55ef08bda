// Tells from another thread whether an archive's index lock is held: the
// probe thread makes a call that enters the index lock (by default it
// removes an entry that does not exist, which changes nothing).
#pragma once

#include <tl2/archive.h>

#include <atomic>
#include <functional>
#include <thread>

namespace tl2::test {

class IndexLockProbe {
public:
    // Start the probe thread at once.
    explicit IndexLockProbe(Archive& archive);
    explicit IndexLockProbe(std::function<void()> call);
    // Waits for the probe thread: the lock must be free by then.
    ~IndexLockProbe();
    IndexLockProbe(const IndexLockProbe&) = delete;
    IndexLockProbe& operator=(const IndexLockProbe&) = delete;

    // True when the probe thread has come to its call within 10 s and has
    // still not got through it 50 ms later. A thread that was never
    // scheduled does not count as waiting.
    bool stillWaiting() const;
    // True when the probe gets through within 10 s.
    bool getsThrough() const;

private:
    std::atomic<bool> arrived_{false};
    std::atomic<bool> through_{false};
    std::thread thread_;
};

}  // namespace tl2::test
