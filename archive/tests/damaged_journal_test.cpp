// A journal damaged after the fact (cut short by a copy, bytes changed by a
// disk error), beside its archive or beside the next revision of it: whatever
// recovery does, it never ends in an archive that is neither the old one nor
// the new one, and never calls an archive in the middle of a change
// recovered. The seed of the damages is TL2_CRASH_SEED's.
#include <gtest/gtest.h>
#include <tl2/crash_files.h>
#include <tl2/journal.h>
#include <tl2/platform/file.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "archive_api_fixture.h"
#include "archive_builder.h"
#include "entry_streams.h"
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

// The journal cut at a random length inside its merging record, or with one
// to three bytes of that record changed: the record that says what the
// archive was. (A compacting record, a progress mark or a saved copy damaged
// later is not told from one that a power loss tore before its sync, which
// recovery must take for a step not begun; the archive's mark does not say
// how far the change went.)
Bytes damaged(const Bytes& journal, std::mt19937_64& random) {
    Bytes result = journal;
    const std::size_t record = mergingRecordLength(journal);
    if (random() % 2 == 0) {
        result.resize(random() % record);
        return result;
    }
    for (std::uint64_t n = 1 + random() % 3; n > 0; --n) {
        result[random() % record] ^= static_cast<unsigned char>(1 + random() % 255);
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
            std::filesystem::rename(installedPath,
                                    path(("replaced" + std::to_string(++replaced_)).c_str()));
            std::filesystem::rename(path("next.arc"), installedPath);
        } else {
            writeFileBytes(installedPath, beside == Beside::itsArchive ? state.archive : next);
        }
        writeFileBytes(journalPath, journal);
    }

    const std::string installedPath = path("installed.arc");
    const std::string journalPath = installedPath + journalSuffix;
    int replaced_ = 0;
};

TEST_F(DamagedJournalTest, NeverRecoversIntoAnArchiveThatIsNeitherOldNorNew) {
    std::mt19937_64 random(crashSeed());
    constexpr int damagesPerState = 3;
    for (const DamageCase& c : damageCases()) {
        SCOPED_TRACE(c.name);
        const KilledMerges killed =
            killedMerges(*system, c.installed, c.patch, installedPath, path("patch.arc"));
        // The next revision: the archive as the merge leaves it.
        const Bytes& next = killed.after;
        int refused = 0;
        int recovered = 0;
        for (const auto* states : {&killed.merging, &killed.compacting}) {
            for (std::size_t s = 0; s < states->size(); ++s) {
                for (int d = 0; d < damagesPerState; ++d) {
                    const Bytes journal = damaged((*states)[s].journal, random);
                    for (const Beside beside : {Beside::itsArchive, Beside::nextRevisionInPlace,
                                                Beside::nextRevisionRenamed}) {
                        SCOPED_TRACE(testing::Message()
                                     << (states == &killed.merging ? "merging" : "compacting")
                                     << " state " << s << ", damage " << d << ", beside "
                                     << static_cast<int>(beside));
                        place((*states)[s], journal, beside, next);
                        const Bytes before = readFileBytes(installedPath);
                        JournalRefusal refusal = JournalRefusal::none;
                        const JournalRecovery recovery =
                            recoverJournal(installedPath.c_str(), &refusal);
                        const Bytes after = readFileBytes(installedPath);
                        if (recovery == JournalRecovery::failed) {
                            ++refused;
                            EXPECT_EQ(after, before) << "refused, yet the archive changed";
                            continue;
                        }
                        ++recovered;
                        if (beside == Beside::itsArchive) {
                            EXPECT_TRUE(after == killed.before || after == killed.after)
                                << describeJournalRecovery(recovery)
                                << ", into an archive that is neither the old nor the new one";
                        } else {
                            EXPECT_EQ(after, next)
                                << describeJournalRecovery(recovery) << " over the next revision";
                        }
                    }
                }
            }
        }
        std::cout << c.name << ": " << refused << " damaged journals refused, " << recovered
                  << " recovered or dropped with the archive old, new or untouched\n";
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
