// The process's standard output redirected into a pipe while one lives, so
// that a test can read what was written there; restored afterwards.
#pragma once

#include <cstdint>
#include <string>

namespace tl2::test {

class StandardOutputPipe {
public:
    StandardOutputPipe();
    ~StandardOutputPipe();
    StandardOutputPipe(const StandardOutputPipe&) = delete;
    StandardOutputPipe& operator=(const StandardOutputPipe&) = delete;

    // One read of at most count bytes: what has arrived, waiting for some.
    std::string read(std::uint32_t count);
    // Restores standard output, closes the writing end and reads everything.
    std::string drain();
    // A reader that has gone away: later writes meet a closed pipe.
    void closeReader();

private:
    void restore();

    // Handles on Windows, descriptors on POSIX; -1 when closed.
    std::intptr_t saved_ = -1;
    std::intptr_t reader_ = -1;
    std::intptr_t writer_ = -1;
};

}  // namespace tl2::test
