// The states in which a power loss may leave the files of a recorded run, as
// strict as a disk and a page cache that write back in any order allow:
// - a write is surely on the disk only if a sync of its own file came after
//   it; of the other writes of a file any subset survives, in any order,
//   each torn at 512-byte sectors (any subset of its sectors);
// - a size change survives only with a later sync of the file, else it
//   survives or not;
// - a file's creation, deletion or rename survives only with a later sync of
//   its folder, else it survives or not (of several on one path, those up to
//   any one of them); a rename is kept at both its paths or at neither, and
//   the file it moves holds what its own writes leave, under either name.
// A crash point with few states gives each of them; one with many, states
// drawn at random from a seed, so that a failure can be replayed.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "tl2/platform/change_recording.h"

namespace tl2::platform {

class PowerLoss {
public:
    // A power loss right after the first count changes of a run that started
    // from before. Files the changes never touch stay out of every state.
    PowerLoss(const FileContents& before, std::span<const FileChange> changes, std::size_t count);
    ~PowerLoss();
    PowerLoss(const PowerLoss&) = delete;
    PowerLoss& operator=(const PowerLoss&) = delete;

    // How many states a test tries: all of them where there are at most
    // limit, otherwise limit.
    std::uint64_t attempts(std::uint64_t limit) const;

    // The index-th state tried (index below attempts(limit)): each state once
    // where all are tried, otherwise one drawn from seed, index and the
    // crash point. The unsure writes of a file are all kept, all lost, kept
    // from a random one on (the newest outrun the older), or each kept whole,
    // lost or torn; the kept sectors land in a random order. Consecutive
    // attempts take each file (with the files renames tie it to) through its
    // possible creations, deletions and renames and through those four ways
    // in turn.
    FileContents attempt(std::uint64_t index, std::uint64_t limit, std::uint64_t seed) const;

private:
    std::uint64_t states(std::uint64_t limit) const;

    struct Fates;
    std::unique_ptr<Fates> fates_;
    std::size_t count_;
};

}  // namespace tl2::platform
