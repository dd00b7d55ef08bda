// The progress callback that compress() without arguments uses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace tl2 {

// Told after each window of the compaction's plan (compaction_plan.h) has
// arrived, in order; false ends the compaction there.
class CompactionWindowObserver {
public:
    // A window that goes through a copy: its sources, before its first write.
    virtual bool windowCopied(std::size_t window, std::span<const unsigned char> sources) = 0;
    // A window that moves straight, before its first write.
    virtual bool windowMoving(std::size_t window) = 0;
    virtual bool windowDone(std::size_t window) = 0;

protected:
    ~CompactionWindowObserver() = default;
};

// Writes the name and a line feed to the handle given as context, a standard
// output handle of the platform layer; failed writes (no console, a closed
// pipe) are ignored and never end the process.
void defaultCompressCallback(std::int32_t place, std::int32_t count, const char* name,
                             void* context);

}  // namespace tl2
