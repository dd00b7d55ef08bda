// The files as a crash left them, for the crash tests of every layer.
#pragma once

#include <tl2/platform/change_recording.h>

#include <cstdint>

namespace tl2::test {

// Puts files on the disk as they are given: a file that exists is rewritten
// in place and cut to its length, so that it stays the same file (device
// and inode, or volume and file index), one that does not is created, and
// one without contents is deleted. Call it while nothing is recorded.
void rebuildFiles(const platform::FileContents& files);

// The seed of the run's power-loss samples: TL2_CRASH_SEED where it is set,
// otherwise one drawn at random; said on the standard output at its first
// use, so that a failing run can be replayed.
std::uint64_t crashSeed();

// How many states a crash test tries at each crash point: limit, or
// TL2_CRASH_TRIES where it is set (a smaller sample under an emulator, a
// larger one for a long run).
std::uint64_t crashTries(std::uint64_t limit);

}  // namespace tl2::test
