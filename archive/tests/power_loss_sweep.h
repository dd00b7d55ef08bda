// Power losses at every point of a recorded run of a journaled change, each
// followed by recovery: the archive must then open with exactly what it held
// before the change or what the change makes, and recovery must say which.
#pragma once

#include <tl2/archive.h>
#include <tl2/journal.h>
#include <tl2/platform/change_recording.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "archive_contents.h"

namespace tl2::test {

// An archive as a change finds or leaves it: its entries, and its length,
// which tells a compacted archive from the one before.
struct ArchiveState {
    ArchiveContents contents;
    std::uint64_t size = 0;

    friend bool operator==(const ArchiveState&, const ArchiveState&) = default;
};

struct JournaledRun {
    std::string archivePath;
    platform::FileContents start;  // the files as the run found them
    std::vector<platform::FileChange> changes{};
    ArchiveState before{};
    ArchiveState after{};
    ArchiveState result{};  // as the run left it: after, or before where it undid a change
    // Changes before this one were made by a run killed before this one: a
    // power loss may still take back what they did not sync, but this run is
    // not cut among them, and its syncs are counted from here.
    std::size_t firstCut = 0;
};

// The archive at path as the library's read open sees it; nothing when it
// refuses the file.
std::optional<ArchiveState> readArchiveState(ArchiveSystem& system, const std::string& path);

// "rolled back", "nothing pending", ...: short, for the sweeps' figures.
const char* shortName(JournalRecovery outcome);

// What a check found wrong after recovery.
struct RecoveryFault {
    std::string check;  // which check: "recovery failed", "neither archive", ...
    std::string detail;
};

// Recovers the archive of run as the files on the disk are now and checks
// the outcome (also given in outcome); nothing when it is sound.
std::optional<RecoveryFault> recoverAndCheck(ArchiveSystem& system, const JournaledRun& run,
                                             JournalRecovery* outcome);

struct PowerLossFailure {
    std::size_t point = 0;  // the crash came right after this many changes
    std::uint64_t attempt = 0;
    RecoveryFault fault;
};

struct PowerLossSweep {
    std::size_t points = 0;
    std::uint64_t states = 0;
    std::map<JournalRecovery, int> outcomes;
    std::vector<PowerLossFailure> failures;
};

// The states a sweep tries at each crash point: 6, or 2 in the Windows
// build, which runs under an emulator; TL2_CRASH_TRIES where it is set.
std::uint64_t statesPerPoint();

// A power loss after every change of run (and before the first), with up to
// tries states at each point (all of them where there are fewer), the files
// rebuilt, recovered and checked. Once the run has returned, what it did is
// on the disk: the journal never comes back, nor the archive before it. With
// stopAtFirst, the sweep ends at its first failure.
PowerLossSweep sweepPowerLosses(ArchiveSystem& system, const JournaledRun& run, std::uint64_t tries,
                                bool stopAtFirst = false);

// What a sweep checks in each state that a power loss after point changes of
// run left on the disk; nothing when the state is sound.
using StateCheck =
    std::function<std::optional<RecoveryFault>(const JournaledRun& run, std::size_t point)>;

// As above, with check in place of recovery and its checks: for runs that
// keep their promise without a journal.
PowerLossSweep sweepPowerLosses(const JournaledRun& run, std::uint64_t tries, bool stopAtFirst,
                                const StateCheck& check);

// Puts the files of run on the disk as a kill right after point changes
// left them.
void rebuildKilledAfter(const JournaledRun& run, std::size_t point);

// Puts the files of run on the disk as the power loss after point changes
// left them in its attempt-th state.
void rebuildAfterPowerLoss(const JournaledRun& run, std::size_t point, std::uint64_t attempt,
                           std::uint64_t tries);

// A failure as a test message: where, which state, which check, and how to
// replay it.
std::string describe(const PowerLossFailure& failure);

// One sync of a run left out, and the first failure that a sweep found then.
struct LeftOutSync {
    std::size_t ordinal = 0;  // 1 = the run's first sync
    platform::FileChange::Kind kind = platform::FileChange::Kind::sync;
    std::string path;
    std::size_t changesBefore = 0;  // where it stands in the complete run
    std::optional<PowerLossFailure> caught;
};

// The syncs of a run that one test leaves out: those whose ordinal, counted
// from 0, leaves part when divided by parts, so that tests running side by
// side can share the syncs of one long run.
struct SyncShare {
    std::size_t part = 0;
    std::size_t parts = 1;
};

// Records run (from its start) once to count its syncs, then once per sync
// of share with that sync left out, and sweeps each such run up to its first
// failure, with 16 states a point: each file's outcomes and ways (see
// PowerLoss) meet twice at every point. record puts the start files in place
// and returns the recorded run.
std::vector<LeftOutSync> leaveOutEachSync(ArchiveSystem& system,
                                          const std::function<JournaledRun()>& record,
                                          SyncShare share = {});

// As above, each run swept with check.
std::vector<LeftOutSync> leaveOutEachSync(const std::function<JournaledRun()>& record,
                                          const StateCheck& check, SyncShare share = {});

// The table of left-out syncs as the test prints it, one line each.
std::string describe(const std::string& protocol, const std::vector<LeftOutSync>& syncs);

}  // namespace tl2::test
