// A journal damaged after the fact (cut short by a copy, bytes changed by a
// disk error) in any of its records, beside its archive or beside the next
// revision of it: recovery refuses and leaves the archive as it is, or ends
// in the old or the new archive, never in one that is neither, and never
// calls an archive in the middle of a change recovered. The seed of the
// damages is TL2_CRASH_SEED's, printed.
#include <gtest/gtest.h>
#include <tl2/crash_files.h>
#include <tl2/journal.h>
#include <tl2/platform/file.h>

#include <array>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "archive_api_fixture.h"
#include "archive_builder.h"
#include "entry_streams.h"
#include "journal/journal_format.h"
#include "killed_merge.h"

namespace tl2::test {
namespace {

struct DamageCase {
    const char* name;
    ArchiveBuilder installed;
    ArchiveBuilder patch;
};

// A compaction that names its merged index in the archive, and one that
// copies it into the journal.
std::vector<DamageCase> damageCases() {
    ArchiveBuilder gap = ArchiveBuilder()
                             .add("a", 1, 0, patternBytes(7000, 1))
                             .addUnreferencedData(std::string(3000, 'x'))
                             .add("b", 1, 0, patternBytes(9000, 2))
                             .add("c", 1, 0x0407, "c");
    gap.header().revision = 4;
    ArchiveBuilder gapPatch =
        ArchiveBuilder().add("b", 1, 0, patternBytes(4000, 3)).add("d", 2, 0, "new d");
    gapPatch.header().revision = 5;
    ArchiveBuilder kept =
        ArchiveBuilder().add("a", 1, 0, patternBytes(5000, 4)).add("b", 1, 0, "kept b");
    kept.header().revision = 5;
    ArchiveBuilder additions = ArchiveBuilder()
                                   .add("c", 1, 0, patternBytes(3000, 5))
                                   .add("d", 2, 0, "added d")
                                   .add("e", 2, 0x0409, patternBytes(500, 6));
    additions.header().revision = 6;
    return {{"merged index named in the archive", gap, gapPatch},
            {"merged index copied", kept, additions}};
}

// Where each record of a journal lies, as far as its framing says: the
// merging record, the compacting one, the two mark slots and the copy.
struct RecordSpan {
    const char* kind;
    std::size_t begin = 0;
    std::size_t end = 0;
};

std::vector<RecordSpan> recordsOf(const Bytes& journal) {
    std::vector<RecordSpan> records;
    const auto add = [&](const char* kind, std::size_t at) -> std::optional<std::size_t> {
        if (at > journal.size() || journal.size() - at < framingSize) return std::nullopt;
        const std::uint64_t length = get64(journal.data(), at + 8);
        if (length > journal.size() - at - framingSize) return std::nullopt;
        records.push_back({kind, at, at + framingSize + length});
        return records.back().end;
    };
    const std::optional<std::size_t> merging = add("merging", 0);
    if (!merging) return records;
    const std::optional<std::size_t> compacting = add("compacting", *merging);
    if (!compacting) return records;
    const std::uint64_t marks = marksOffsetBehind(*compacting);
    add("mark slot 0", markSlotOffset(marks, 0));
    add("mark slot 1", markSlotOffset(marks, 1));
    add("copy", copyOffset(marks));
    return records;
}

// The journal cut at a random length inside record, or with one to three of
// the record's bytes changed: a copy cut short, a disk error.
Bytes damaged(const Bytes& journal, const RecordSpan& record, std::mt19937_64& random) {
    Bytes result = journal;
    const std::size_t length = record.end - record.begin;
    if (random() % 2 == 0) {
        result.resize(record.begin + random() % length);
        return result;
    }
    for (std::uint64_t n = 1 + random() % 3; n > 0; --n) {
        result[record.begin + random() % length] ^= static_cast<unsigned char>(1 + random() % 255);
    }
    return result;
}

class DamagedJournalTest : public ArchiveApiTest {
protected:
    // Where the archive lies beside the damaged journal: as the kill left
    // it, or the next revision written into the same file, or put in its
    // place by a rename.
    enum class Beside { itsArchive, nextRevisionInPlace, nextRevisionRenamed };

    void place(const KilledMerge& state, const Bytes& journal, Beside beside, const Bytes& next) {
        if (beside == Beside::nextRevisionRenamed) {
            writeFileBytes(path("next.arc"), next);
            // The file put aside, not deleted: a new file could otherwise get
            // its inode number, and so its identity, again.
            std::filesystem::rename(installedPath, asidePath);
            std::filesystem::rename(path("next.arc"), installedPath);
        } else {
            writeFileBytes(installedPath, beside == Beside::itsArchive ? state.archive : next);
        }
        writeFileBytes(journalPath, journal);
    }

    // The archive that the journals belong to back in place after a rename,
    // so that the next placement writes into the journals' own file again.
    void putBack(Beside beside) {
        if (beside != Beside::nextRevisionRenamed) return;
        std::filesystem::remove(installedPath);
        std::filesystem::rename(asidePath, installedPath);
    }

    // The edit open (the merge's, the patcher's) refuses the archive with a
    // debug line that names the journal and gives the cause, and changes
    // nothing.
    void expectEditOpenRefuses(JournalRefusal refusal, const Bytes& archive) {
        const DebugLineCapture lines;
        EXPECT_FALSE(open(OpenMode::openEdit2, installedPath));
        ASSERT_FALSE(lines.lines().empty());
        const std::string line = lines.lines().back();
        EXPECT_NE(line.find(journalSuffix), std::string::npos) << line;
        EXPECT_NE(line.find(describeJournalRefusal(refusal)), std::string::npos) << line;
        EXPECT_EQ(readFileBytes(installedPath), archive) << "the edit open changed the archive";
    }

    // Recovers the archive beside journal, placed as beside says, and
    // requires a refusal that leaves the archive as it is, the old or the new
    // archive beside its own, or the next revision untouched. True when
    // recovery refused.
    bool recoverDamaged(const KilledMerge& state, const Bytes& journal, Beside beside,
                        const Bytes& old, const Bytes& next) {
        place(state, journal, beside, next);
        const Bytes before = readFileBytes(installedPath);
        JournalRefusal refusal = JournalRefusal::none;
        const JournalRecovery recovery = recoverJournal(installedPath.c_str(), &refusal);
        const Bytes after = readFileBytes(installedPath);
        if (recovery == JournalRecovery::failed) {
            EXPECT_EQ(after, before) << "refused, yet the archive changed";
            if (beside == Beside::itsArchive) expectEditOpenRefuses(refusal, before);
            putBack(beside);
            return true;
        }
        putBack(beside);
        if (beside == Beside::itsArchive) {
            EXPECT_TRUE(after == old || after == next)
                << describeJournalRecovery(recovery)
                << ", into an archive that is neither the old nor the new one";
        } else {
            EXPECT_EQ(after, next)
                << describeJournalRecovery(recovery) << " over the next revision";
        }
        return false;
    }

    const std::string installedPath = path("installed.arc");
    const std::string journalPath = installedPath + journalSuffix;
    const std::string asidePath = path("replaced.arc");
};

// Every record of every journal that a kill leaves, damaged at random in
// turn, beside its archive and beside the next revision.
TEST_F(DamagedJournalTest, NeverRecoversIntoAnArchiveThatIsNeitherOldNorNew) {
    std::mt19937_64 random(crashSeed());
    constexpr int damagesPerRecord = 4;
    for (const DamageCase& c : damageCases()) {
        SCOPED_TRACE(c.name);
        const KilledMerges killed =
            killedMerges(*system, c.installed, c.patch, installedPath, path("patch.arc"));
        // The next revision: the archive as the merge leaves it.
        const Bytes& next = killed.after;
        std::map<std::string, std::array<int, 2>> counts;  // refused, recovered
        for (const auto* states : {&killed.merging, &killed.compacting}) {
            for (std::size_t s = 0; s < states->size(); ++s) {
                for (const RecordSpan& record : recordsOf((*states)[s].journal)) {
                    for (int d = 0; d < damagesPerRecord; ++d) {
                        const Bytes journal = damaged((*states)[s].journal, record, random);
                        for (const Beside beside : {Beside::itsArchive, Beside::nextRevisionInPlace,
                                                    Beside::nextRevisionRenamed}) {
                            SCOPED_TRACE(testing::Message()
                                         << (states == &killed.merging ? "merging" : "compacting")
                                         << " state " << s << ", " << record.kind << " damage " << d
                                         << ", beside " << static_cast<int>(beside));
                            const bool refused =
                                recoverDamaged((*states)[s], journal, beside, killed.before, next);
                            ++counts[record.kind][refused ? 0 : 1];
                        }
                    }
                }
            }
        }
        for (const auto& [kind, figures] : counts) {
            std::cout << c.name << ", " << kind << " damaged: " << figures[0] << " refused, "
                      << figures[1] << " recovered or dropped with the archive old, new or "
                      << "untouched\n";
        }
    }
}

// Without its journal (deleted as junk, left on another disk) or with one
// cut short, an archive in the middle of a merge or of its compaction is
// refused by every open, with a reason that names the journal, and nothing
// changes it.
TEST_F(DamagedJournalTest, AnArchiveWithoutItsJournalIsRefusedByEveryOpen) {
    const DamageCase c = damageCases()[0];
    const KilledMerges killed =
        killedMerges(*system, c.installed, c.patch, installedPath, path("patch.arc"));
    const KilledMerge* states[] = {&killed.merging.back(),
                                   &killed.compacting[killed.compacting.size() / 2]};
    for (const KilledMerge* state : states) {
        for (const bool deleted : {true, false}) {
            SCOPED_TRACE(testing::Message() << (state == states[0] ? "merging" : "compacting")
                                            << ", journal " << (deleted ? "deleted" : "cut short"));
            writeFileBytes(installedPath, state->archive);
            if (deleted) {
                platform::deleteFile(journalPath.c_str());
            } else {
                writeFileBytes(journalPath,
                               Bytes(state->journal.begin(), state->journal.begin() + 40));
            }
            for (const OpenMode mode :
                 {OpenMode::openRead, OpenMode::openPatch, OpenMode::openEdit2}) {
                SCOPED_TRACE(nameOf(mode));
                const DebugLineCapture lines;
                EXPECT_FALSE(open(mode, installedPath));
                ASSERT_FALSE(lines.lines().empty());
                EXPECT_NE(lines.lines().back().find(".tl2-journal"), std::string::npos)
                    << lines.lines().back();
            }
            EXPECT_EQ(readFileBytes(installedPath), state->archive);
            EXPECT_EQ(platform::pathExists(journalPath.c_str()), !deleted);
        }
    }
}

}  // namespace
}  // namespace tl2::test
