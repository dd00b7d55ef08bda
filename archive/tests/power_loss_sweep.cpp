/*
 * Cuts a recorded run of file changes at one point after another, puts on the disk the files that
 * a power loss there can leave, and checks each such state. The general sweep takes the check as a
 * function; the overload with an ArchiveSystem passes one that runs recovery, then compares the
 * archive with the states before and after the change. Leaving out syncs builds on the same sweep:
 * the run is recorded again without one sync, and a failure shows that the sync is needed. Each
 * state overwrites the files of the one before, so a state must be checked before the next is
 * built.
 */
#include "power_loss_sweep.h"

#include <tl2/crash_files.h>
#include <tl2/platform/power_loss.h>
#include <tl2/test_support.h>

#include <filesystem>
#include <sstream>

namespace tl2::test {
namespace {

// The length is printed as well, since two states may hold the same entries and differ only in
// size.
std::string printed(const ArchiveState& state) {
    std::ostringstream out;
    PrintTo(state.contents, &out);
    out << "; " << state.size << " bytes";
    return out.str();
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += (text.empty() ? "" : " / ") + line;
    return text;
}

// The outcome that recovery reported, against what the archive holds.
std::optional<RecoveryFault> outcomeMismatch(JournalRecovery outcome, bool holdsBefore,
                                             bool holdsAfter) {
    // recoverAndCheck calls this only when the archive matches before or after, so not holding one
    // means holding the other, as the messages say. Where the change alters nothing, both flags
    // are true and no outcome is a mismatch.
    switch (outcome) {
        case JournalRecovery::rolledForward:
        case JournalRecovery::committed:
            if (!holdsAfter) {
                return RecoveryFault{std::string("said ") + shortName(outcome),
                                     "holds the old archive"};
            }
            break;
        case JournalRecovery::rolledBack:
        case JournalRecovery::discarded:
            if (!holdsBefore) {
                return RecoveryFault{std::string("said ") + shortName(outcome),
                                     "holds the new archive"};
            }
            break;
        // Nothing pending makes no claim about which archive is there, so either will do; a failed
        // recovery was already reported by recoverAndCheck.
        case JournalRecovery::nothingPending:
        case JournalRecovery::failed:
            break;
    }
    return std::nullopt;
}

std::string nameOf(const std::string& path) {
    return std::filesystem::path(path).filename().string();
}

std::string kindOf(platform::FileChange::Kind kind) {
    return kind == platform::FileChange::Kind::folderSync ? "folder sync of" : "sync of";
}

// Once the run has returned, what it did is on the disk, whatever a power
// loss takes: no journal, and the archive as the run left it.
std::optional<RecoveryFault> lostOnReturn(ArchiveSystem& system, const JournaledRun& run) {
    // No recovery runs here, so a journal found now is one that the power loss brought back.
    if (hasJournal(run.archivePath.c_str())) {
        return RecoveryFault{"journal back after the run returned", ""};
    }
    const std::optional<ArchiveState> state = readArchiveState(system, run.archivePath);
    // An empty optional is unequal to every state, so an archive that the read open refuses takes
    // this branch too. The comparison is with result, not after, because a run may have undone its
    // change.
    if (state != run.result) {
        return RecoveryFault{"change lost after the run returned",
                             state ? printed(*state) : "refused by a read open"};
    }
    return std::nullopt;
}

}  // namespace

// Gives nothing also when the length cannot be read; the error code keeps file_size from throwing.
std::optional<ArchiveState> readArchiveState(ArchiveSystem& system, const std::string& path) {
    std::optional<ArchiveContents> contents = readArchiveContents(system, path);
    if (!contents) return std::nullopt;
    std::error_code error;
    const std::uint64_t size = std::filesystem::file_size(path, error);
    if (error) return std::nullopt;
    return ArchiveState{std::move(*contents), size};
}

const char* shortName(JournalRecovery outcome) {
    switch (outcome) {
        case JournalRecovery::nothingPending:
            return "nothing pending";
        case JournalRecovery::discarded:
            return "discarded";
        case JournalRecovery::rolledBack:
            return "rolled back";
        case JournalRecovery::rolledForward:
            return "rolled forward";
        case JournalRecovery::committed:
            return "committed";
        case JournalRecovery::failed:
            break;
    }
    return "failed";
}

std::optional<RecoveryFault> recoverAndCheck(ArchiveSystem& system, const JournaledRun& run,
                                             JournalRecovery* outcome) {
    // Set up before recovery starts, so that the lines written during it can explain a failure.
    DebugLineCapture said;
    *outcome = recoverJournal(run.archivePath.c_str());
    if (*outcome == JournalRecovery::failed)
        return RecoveryFault{"recovery failed", joined(said.lines())};
    if (hasJournal(run.archivePath.c_str())) return RecoveryFault{"journal left", ""};
    const std::optional<ArchiveState> state = readArchiveState(system, run.archivePath);
    if (!state) return RecoveryFault{"refused by a read open", joined(said.lines())};
    const bool holdsBefore = *state == run.before;
    const bool holdsAfter = *state == run.after;
    // Anything but an exact match of entries and length counts as damage, even if the archive
    // opens.
    if (!holdsBefore && !holdsAfter) return RecoveryFault{"neither archive", printed(*state)};
    return outcomeMismatch(*outcome, holdsBefore, holdsAfter);
}

namespace {

// Recovery and its checks after a power loss within the run, counted in
// outcomes; once the run has returned, what it promised.
std::optional<RecoveryFault> checkRecovered(ArchiveSystem& system, const JournaledRun& run,
                                            std::size_t point,
                                            std::map<JournalRecovery, int>& outcomes) {
    // A cut after the last change means that the run had returned. Recovery is not called for it,
    // so these states are missing from outcomes and its counts add up to less than the sweep's
    // states.
    if (point == run.changes.size()) return lostOnReturn(system, run);
    JournalRecovery outcome = JournalRecovery::failed;
    std::optional<RecoveryFault> fault = recoverAndCheck(system, run, &outcome);
    // Counted whether or not a fault was found.
    ++outcomes[outcome];
    return fault;
}

}  // namespace

// Starts from the files as the run found them, so one that filesAfterKill does not mention keeps
// its first content.
void rebuildKilledAfter(const JournaledRun& run, std::size_t point) {
    platform::FileContents files = run.start;
    for (auto& [path, content] : platform::filesAfterKill(run.start, run.changes, point)) {
        files[path] = std::move(content);
    }
    rebuildFiles(files);
}

// Builds a state the way the sweep does. To replay a reported failure, pass its point and attempt
// with the same tries and seed as that sweep; leaveOutEachSync uses 16 tries.
void rebuildAfterPowerLoss(const JournaledRun& run, std::size_t point, std::uint64_t attempt,
                           std::uint64_t tries) {
    const platform::PowerLoss loss(run.start, run.changes, point);
    platform::FileContents files = run.start;
    for (auto& [path, content] : loss.attempt(attempt, tries, crashSeed())) files[path] = content;
    rebuildFiles(files);
}

PowerLossSweep sweepPowerLosses(ArchiveSystem& system, const JournaledRun& run, std::uint64_t tries,
                                bool stopAtFirst) {
    // The general sweep knows nothing of recovery, so the outcomes are gathered here through the
    // lambda and put into its result afterwards. With stopAtFirst they cover the states up to the
    // first failure.
    std::map<JournalRecovery, int> outcomes;
    PowerLossSweep sweep =
        sweepPowerLosses(run, tries, stopAtFirst, [&](const JournaledRun&, std::size_t point) {
            return checkRecovered(system, run, point, outcomes);
        });
    sweep.outcomes = std::move(outcomes);
    return sweep;
}

PowerLossSweep sweepPowerLosses(const JournaledRun& run, std::uint64_t tries, bool stopAtFirst,
                                const StateCheck& check) {
    PowerLossSweep sweep;
    // The end is included: a run of 3 changes with firstCut 0 is cut at points 0, 1, 2 and 3, the
    // last one being after its return.
    for (std::size_t point = run.firstCut; point <= run.changes.size(); ++point) {
        const platform::PowerLoss loss(run.start, run.changes, point);
        ++sweep.points;
        for (std::uint64_t attempt = 0; attempt < loss.attempts(tries); ++attempt) {
            // A fresh copy for each state, because the check may change the files on the disk and
            // no state may inherit from the one before.
            platform::FileContents files = run.start;
            for (auto& [path, content] : loss.attempt(attempt, tries, crashSeed())) {
                files[path] = std::move(content);
            }
            rebuildFiles(files);
            ++sweep.states;
            std::optional<RecoveryFault> fault = check(run, point);
            if (!fault) continue;
            sweep.failures.push_back({point, attempt, std::move(*fault)});
            // The points and states counted so far include the failing one.
            if (stopAtFirst) return sweep;
        }
    }
    return sweep;
}

std::string describe(const PowerLossFailure& failure) {
    std::ostringstream out;
    // The seed is printed because the attempt number alone does not determine the state.
    out << "power loss after change " << failure.point << ", state " << failure.attempt
        << " (TL2_CRASH_SEED=" << crashSeed() << "): " << failure.fault.check;
    if (!failure.fault.detail.empty()) out << ": " << failure.fault.detail;
    return out.str();
}

std::uint64_t statesPerPoint() {
#ifdef _WIN32
    return crashTries(2);
#else
    return crashTries(6);
#endif
}

std::vector<LeftOutSync> leaveOutEachSync(ArchiveSystem& system,
                                          const std::function<JournaledRun()>& record,
                                          SyncShare share) {
    // checkRecovered needs somewhere to count, but the counts are not part of the result.
    std::map<JournalRecovery, int> outcomes;
    return leaveOutEachSync(
        record,
        [&](const JournaledRun& run, std::size_t point) {
            return checkRecovered(system, run, point, outcomes);
        },
        share);
}

std::vector<LeftOutSync> leaveOutEachSync(const std::function<JournaledRun()>& record,
                                          const StateCheck& check, SyncShare share) {
    constexpr std::uint64_t tries = 16;
    std::vector<LeftOutSync> syncs;
    // Recorded with all syncs in place, to number them and note where they stand.
    const JournaledRun complete = record();
    std::size_t ordinal = 0;
    for (std::size_t i = complete.firstCut; i < complete.changes.size(); ++i) {
        const platform::FileChange& change = complete.changes[i];
        if (change.kind != platform::FileChange::Kind::sync &&
            change.kind != platform::FileChange::Kind::folderSync) {
            continue;
        }
        // With parts 3 and part 1, the ordinals 1, 4 and 7 are taken and stored as 2, 5 and 8,
        // since leaveOutSync counts from 1. parts must not be 0.
        if (ordinal % share.parts == share.part) {
            syncs.push_back({ordinal + 1, change.kind, change.path, i, std::nullopt});
        }
        // Syncs of other shares are counted too, so a sync has the same number in every share.
        ++ordinal;
    }
    for (LeftOutSync& sync : syncs) {
        platform::leaveOutSync(static_cast<int>(sync.ordinal));
        const JournaledRun run = record();
        // Asked before the setting is reset, so that the answer belongs to the run just recorded.
        // The reset comes before the sweep and the next recording, which would otherwise run with
        // a sync still left out.
        const bool leftOut = platform::syncLeftOut();
        platform::leaveOutSync(0);
        // The run never reached this sync, so there is nothing to sweep; caught stays empty and
        // the table shows it as not caught.
        if (!leftOut) continue;
        PowerLossSweep sweep = sweepPowerLosses(run, tries, true, check);
        if (!sweep.failures.empty()) sync.caught = std::move(sweep.failures.front());
    }
    return syncs;
}

std::string describe(const std::string& protocol, const std::vector<LeftOutSync>& syncs) {
    std::ostringstream out;
    for (const LeftOutSync& sync : syncs) {
        out << protocol << ": sync " << sync.ordinal << " (" << kindOf(sync.kind) << " "
            << nameOf(sync.path) << ", after change " << sync.changesBefore << ") left out: ";
        // The two change numbers count in different runs: changesBefore in the complete one, the
        // point of the power loss in the one recorded without this sync.
        if (sync.caught) {
            out << "caught by \"" << sync.caught->fault.check << "\" at a power loss after change "
                << sync.caught->point << ", state " << sync.caught->attempt;
        } else {
            out << "NOT CAUGHT";
        }
        out << "\n";
    }
    return out.str();
}

}  // namespace tl2::test
