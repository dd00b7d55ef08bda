// Every call of every kind failing in turn, lasting and transient, in the
// archive's open, its commits, flushes and header changes, and its
// compaction. After each run the file is refused by the open or holds, whole,
// what was on the disk at the last flush that succeeded or what a later step
// reported done; never an index that points at moved or unwritten bytes.
#include <gtest/gtest.h>
#include <tl2/fault_sweep.h>
#include <tl2/held.h>
#include <tl2/journal.h>
#include <tl2/quiet_merge_observer.h>

#include <array>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "archive_api_fixture.h"
#include "archive_builder.h"
#include "archive_contents.h"
#include "entry_streams.h"
#include "sweep_steps.h"

namespace tl2::test {
namespace {

// Three entries, one of them larger than a 64 KiB piece and one empty.
ArchiveBuilder threeEntries() {
    ArchiveBuilder builder = ArchiveBuilder()
                                 .add("a", 1, 0, patternBytes(100, 1))
                                 .add("b", 1, 0x0407, patternBytes(70000, 2))
                                 .add("c", 2, 0, "");
    builder.header().revision = 1;
    return builder;
}

class ArchiveFaultSweep : public ArchiveApiTest {
protected:
    DebugLineCapture quiet;  // the library's fault lines
};

// A run's view of an open archive: did it open, and what did each entry read
// back as.
struct OpenedArchive {
    bool opened = false;
    int listed = -1;  // records the iterator walked; -1 when it could not be made
    std::vector<ReadBack> entries;
};

void readEveryEntry(Archive& archive, const ArchiveContents& expected,
                    std::vector<ReadBack>& into) {
    std::size_t at = 0;
    for (const auto& [key, bytes] : expected.entries) {
        readBackEntry(archive, std::get<1>(key), std::get<0>(key).c_str(), into[at++]);
    }
}

TEST_F(ArchiveFaultSweep, OpenInEveryModeReadsRightBytesOrFails) {
    const ArchiveBuilder builder = threeEntries();
    const Bytes original = builder.bytes();
    const ArchiveContents expected = contentsOf(builder);
    const std::string file = path();
    for (const OpenMode mode :
         {OpenMode::openRead, OpenMode::openPatch, OpenMode::openEdit, OpenMode::openEdit2}) {
        OpenedArchive run;
        sweepFaults(
            {std::string("open ") + nameOf(mode),
             [&] {
                 writeFileBytes(file, original);
                 run = OpenedArchive{false, -1, std::vector<ReadBack>(expected.entries.size())};
                 for (ReadBack& entry : run.entries) entry.bytes.reserve(70000);
             },
             [&] {
                 Archive* archive = nullptr;
                 run.opened = openWith(*system, mode, file.c_str(), &archive);
                 if (!run.opened) return;
                 run.listed = countRecords(*archive);
                 readEveryEntry(*archive, expected, run.entries);
                 archive->drop();
             },
             [&](const FaultRun& fault) {
                 EXPECT_EQ(readFileBytes(file), original) << "an open changed the file";
                 // An index read in part is refused, never opened short.
                 if (run.listed >= 0) {
                     EXPECT_EQ(run.listed, static_cast<int>(expected.entries.size()));
                 }
                 std::size_t at = 0;
                 for (const auto& [key, bytes] : expected.entries) {
                     const ReadBack& entry = run.entries[at++];
                     if (entry.read) {
                         EXPECT_EQ(entry.bytes, bytes) << std::get<0>(key);
                     }
                     EXPECT_TRUE(entry.read || fault.reached) << std::get<0>(key);
                 }
                 EXPECT_TRUE(run.opened || fault.reached);
             }},
            {{everyFaultKind()}});
    }
}

TEST_F(ArchiveFaultSweep, CreateLeavesTheOldFileAnEmptyArchiveOrARefusedOne) {
    const Bytes original = threeEntries().bytes();
    const std::string file = path();
    for (const OpenMode mode : {OpenMode::createEdit, OpenMode::createEdit2}) {
        bool created = false;
        sweepFaults({std::string("create ") + nameOf(mode), [&] { writeFileBytes(file, original); },
                     [&] {
                         Archive* archive = nullptr;
                         created = openWith(*system, mode, file.c_str(), &archive);
                         if (created) archive->drop();
                     },
                     [&](const FaultRun& fault) {
                         const auto contents = readArchiveContents(*system, file);
                         if (!fault.reached || created) {
                             ASSERT_TRUE(contents);
                             EXPECT_TRUE(contents->entries.empty());
                         } else if (contents && !contents->entries.empty()) {
                             EXPECT_EQ(readFileBytes(file), original);
                         }
                     }},
                    {{everyFaultKind()}});
    }
}

// One change of an edit session, and whether the run saw it succeed.
struct EditStep {
    enum class Kind { commit, remove, revision, flush };
    Kind kind;
    EntryKey key;
    std::string data;
    std::uint32_t revision = 0;
};

using Value = std::optional<std::string>;  // nothing: no entry

// What the disk may hold after a run: per key the value of the last flush
// that succeeded, or one that a later step may have made. A commit that
// reports a failure may still have entered its entry whole (its header write
// failed behind it), so it adds its value without replacing the old one.
// A commit also moves the header's index offset on the disk behind its data,
// and the index follows only with the next flush: until then the file has no
// index, and an open sees whatever lies behind the data (often nothing: no
// entries at all).
struct AllowedOnDisk {
    std::map<EntryKey, std::set<Value>> values;
    std::set<std::uint32_t> revisions;
    bool indexUnwritten = false;  // a commit since the last flush that succeeded

    bool allows(const EntryKey& key, const Value& onDisk) const {
        return (indexUnwritten && !onDisk) || values.at(key).contains(onDisk);
    }
};

// The values each key (and the revision) may hold in memory after the steps
// so far.
struct PossibleValues {
    std::map<EntryKey, std::set<Value>> values;
    std::set<std::uint32_t> revisions;

    void take(const EditStep& step, bool succeeded) {
        switch (step.kind) {
            case EditStep::Kind::commit:
                if (succeeded) values[step.key].clear();
                values[step.key].insert(step.data);
                break;
            case EditStep::Kind::remove:
                if (succeeded) values[step.key] = {std::nullopt};
                break;
            case EditStep::Kind::revision:
                if (succeeded) revisions.clear();
                revisions.insert(step.revision);
                break;
            case EditStep::Kind::flush:
                break;
        }
    }
};

AllowedOnDisk allowedAfter(const ArchiveContents& original, const std::vector<EditStep>& steps,
                           bool opened, const std::vector<bool>& succeeded) {
    PossibleValues possible;
    for (const auto& [key, bytes] : original.entries) possible.values[key] = {bytes};
    for (const EditStep& step : steps) possible.values.try_emplace(step.key, std::set<Value>{{}});
    possible.revisions = {original.revision};
    AllowedOnDisk allowed{possible.values, possible.revisions};
    for (std::size_t i = 0; opened && i < steps.size(); ++i) {
        const EditStep& step = steps[i];
        possible.take(step, succeeded[i]);
        if (step.kind == EditStep::Kind::flush && succeeded[i]) {
            allowed = {possible.values, possible.revisions};
            continue;
        }
        for (const auto& [key, values] : possible.values) {
            allowed.values[key].insert(values.begin(), values.end());
        }
        allowed.revisions.insert(possible.revisions.begin(), possible.revisions.end());
        allowed.indexUnwritten = allowed.indexUnwritten || step.kind == EditStep::Kind::commit;
    }
    return allowed;
}

bool runStep(Archive& archive, const EditStep& step) {
    const auto& [name, type, language] = step.key;
    switch (step.kind) {
        case EditStep::Kind::commit:
            return commitWholeEntry(archive, type, name.c_str(), language, step.data);
        case EditStep::Kind::remove:
            return archive.deleteEntry(type, name.c_str(), language);
        case EditStep::Kind::revision:
            return archive.setRevision(step.revision);
        case EditStep::Kind::flush:
            return archive.flush();
    }
    return false;
}

TEST_F(ArchiveFaultSweep, CommitsDeletesAndFlushesKeepWhatWasFlushed) {
    const ArchiveBuilder builder = threeEntries();
    const Bytes original = builder.bytes();
    const ArchiveContents before = contentsOf(builder);
    using Kind = EditStep::Kind;
    // Changes of the index alone first: until the first commit, the index on
    // the disk is never missing, so the file must open all the while.
    const std::vector<EditStep> steps = {
        {Kind::remove, {"c", 2, 0}, {}},
        {Kind::revision, {}, {}, 5},
        {Kind::flush, {}, {}},
        {Kind::commit, {"new", 3, 0}, patternBytes(70000, 3)},
        {Kind::flush, {}, {}},
        {Kind::commit, {"a", 1, 0}, patternBytes(300, 4)},  // replaces
        {Kind::remove, {"b", 1, 0x0407}, {}},
        {Kind::commit, {"small", 3, 0x0409}, "tiny"},
        {Kind::revision, {}, {}, 7},
        {Kind::flush, {}, {}},
    };
    const std::string file = path();
    bool opened = false;
    std::vector<bool> succeeded;
    sweepFaults(
        {"commit, delete and flush",
         [&] {
             writeFileBytes(file, original);
             opened = false;
             succeeded.assign(steps.size(), false);
         },
         [&] {
             Archive* archive = nullptr;
             opened = system->openEdit2(file.c_str(), &archive);
             if (!opened) return;
             for (std::size_t i = 0; i < steps.size(); ++i) {
                 succeeded[i] = runStep(*archive, steps[i]);
             }
             archive->drop();
         },
         [&](const FaultRun& fault) {
             const AllowedOnDisk allowed = allowedAfter(before, steps, opened, succeeded);
             const auto contents = readArchiveContents(*system, file);
             if (!fault.reached) {
                 EXPECT_EQ(succeeded, std::vector<bool>(steps.size(), true));
                 ASSERT_TRUE(contents);
             }
             ASSERT_TRUE(contents || allowed.indexUnwritten)
                 << "refused with its index on the disk";
             if (!contents) return;
             EXPECT_TRUE(allowed.revisions.contains(contents->revision)) << contents->revision;
             for (const auto& known : allowed.values) {
                 const EntryKey& key = known.first;
                 const auto found = contents->entries.find(key);
                 const Value onDisk =
                     found == contents->entries.end() ? Value{} : Value{found->second};
                 EXPECT_TRUE(allowed.allows(key, onDisk))
                     << std::get<0>(key) << ": "
                     << (onDisk ? std::to_string(onDisk->size()) + " bytes" : "missing");
             }
             for (const auto& [key, bytes] : contents->entries) {
                 EXPECT_TRUE(allowed.values.contains(key)) << "unknown " << std::get<0>(key);
             }
         }},
        {{everyFaultKind()}});
}

// Entries with gaps in front of them, so that the compaction moves them:
// "large" by less than its size, so that its old and new places overlap.
ArchiveBuilder entriesWithGaps() {
    return ArchiveBuilder()
        .add("first", 1, 0, patternBytes(100, 5))
        .addUnreferencedData(std::string(5000, 'x'))
        .add("large", 1, 0, patternBytes(70000, 6))
        .addUnreferencedData(std::string(300, 'y'))
        .add("small", 2, 0, patternBytes(10, 7))
        .add("empty", 2, 0, "");
}

// The two ways to compact: the archive's own compress, and the recoverable
// one under a journal, which recovery finishes where a failure left it.
struct Compaction {
    const char* name;
    bool (*run)(ArchiveSystem& system, const char* path);
    // A failed compaction may damage the entry that overlaps its old place.
    bool mayDamageOverlap;
};

bool compressInPlace(ArchiveSystem& system, const char* path) {
    Archive* archive = nullptr;
    if (!system.openEdit2(path, &archive)) return false;
    const bool compacted =
        archive->compress(QuietMergeObserver::ignorePlace, nullptr) && archive->flush();
    archive->drop();
    return compacted;
}

bool compactUnderJournal(ArchiveSystem& system, const char* path) {
    return compactRecoverably(system, path, QuietMergeObserver::ignorePlace, nullptr) ==
           MergeFailure::none;
}

// A compaction that fails in the middle of an entry whose new place overlaps
// its old one leaves that entry damaged: no move in place can avoid it, and
// the false result reports it (the recoverable compaction saves such sources
// in its journal first). Every other entry stays whole, and the archive
// opens unless the fault lasted and kept the index from the disk.
TEST_F(ArchiveFaultSweep, CompactionKeepsEveryEntryWholeAndPacksWhenItSucceeds) {
    const ArchiveBuilder builder = entriesWithGaps();
    const Bytes original = builder.bytes();
    const ArchiveContents expected = contentsOf(builder);
    const EntryKey overlapping{"large", 1, 0};
    std::uint64_t packedSize = headerSize + recordSize * expected.entries.size();
    for (const auto& [key, bytes] : expected.entries) packedSize += bytes.size();
    const std::string file = path();
    for (const Compaction& compaction :
         {Compaction{"compress", compressInPlace, true},
          Compaction{"compactRecoverably", compactUnderJournal, false}}) {
        bool compacted = false;
        sweepFaults({compaction.name,
                     [&] {
                         writeFileBytes(file, original);
                         compacted = false;
                     },
                     [&] { compacted = compaction.run(*system, file.c_str()); },
                     [&](const FaultRun& fault) {
                         EXPECT_TRUE(compacted || fault.reached);
                         EXPECT_NE(recoverJournal(file.c_str()), JournalRecovery::failed);
                         if (compacted) {
                             EXPECT_EQ(readFileBytes(file).size(), packedSize);
                         }
                         const auto contents = readArchiveContents(*system, file);
                         const bool mayBeRefused = compaction.mayDamageOverlap && fault.lasting;
                         ASSERT_TRUE(contents || (mayBeRefused && !compacted))
                             << "refused after a " << (compacted ? "" : "failed ") << "compaction";
                         if (!contents) return;
                         EXPECT_EQ(contents->revision, expected.revision);
                         ASSERT_EQ(contents->entries.size(), expected.entries.size());
                         for (const auto& [key, bytes] : expected.entries) {
                             const bool whole = contents->entries.at(key) == bytes;
                             EXPECT_TRUE(whole || (key == overlapping &&
                                                   compaction.mayDamageOverlap && !compacted))
                                 << std::get<0>(key) << " damaged";
                         }
                         // What a failed compress left, a second one finishes (the
                         // recoverable compaction's recovery already did).
                         if (!compacted && compaction.mayDamageOverlap) {
                             EXPECT_TRUE(compaction.run(*system, file.c_str()));
                             EXPECT_EQ(readFileBytes(file).size(), packedSize);
                         }
                     }},
                    {{everyFaultKind()}});
    }
}

}  // namespace
}  // namespace tl2::test
