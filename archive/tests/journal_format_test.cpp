// The journal's copy record: its checksum covers the copied bytes, so a
// record that reached the disk without all of its bytes, or with bytes from
// another time, is no record and recovery never writes them into place. And
// its progress marks, read from their two slots.
#include "journal/journal_format.h"

#include <gtest/gtest.h>
#include <tl2/platform/file.h>
#include <tl2/test_support.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "archive_builder.h"

namespace tl2::test {
namespace {

struct CopiedJournal {
    Bytes bytes;
    std::size_t copyAt = 0;  // where the copy record begins
};

// A journal of a compaction with one window done and window 1 copied.
CopiedJournal copiedJournal(const std::vector<unsigned char>& copy) {
    CopiedJournal journal;
    journal.bytes = frame(mergingKind, std::vector<unsigned char>(mergingStartSize));
    const std::vector<unsigned char> compacting =
        frame(compactingKind, std::vector<unsigned char>(headerSize));
    journal.bytes.insert(journal.bytes.end(), compacting.begin(), compacting.end());
    const std::size_t marks = marksOffsetBehind(journal.bytes.size());
    journal.copyAt = copyOffset(marks);
    journal.bytes.resize(journal.copyAt);
    for (const ProgressMark mark : {ProgressMark{1, false}, ProgressMark{1, true}}) {
        const std::vector<unsigned char> slot = encodeMarkSlot(mark);
        std::copy(slot.begin(), slot.end(),
                  journal.bytes.begin() +
                      static_cast<std::ptrdiff_t>(markSlotOffset(marks, markSlotOf(mark))));
    }
    const std::vector<unsigned char> record = frame(copyKind, encodeCopy(1, copy));
    journal.bytes.insert(journal.bytes.end(), record.begin(), record.end());
    return journal;
}

JournalContents readBack(const std::string& path, const Bytes& bytes) {
    writeFileBytes(path, bytes);
    auto file = platform::File::open(path.c_str(), platform::Access::read, platform::Share::read,
                                     platform::Disposition::openExisting);
    JournalContents contents;
    EXPECT_TRUE(file && readJournal(*file, &contents));
    return contents;
}

TEST(JournalFormatTest, ACopyCountsOnlyWithAllOfItsOwnBytes) {
    const TempDir directory;
    const std::string path = directory.file("archive.arc.tl2-journal");
    std::vector<unsigned char> copy(3000);
    for (std::size_t i = 0; i < copy.size(); ++i) copy[i] = static_cast<unsigned char>(i * 7);
    const CopiedJournal whole = copiedJournal(copy);

    const JournalContents intact = readBack(path, whole.bytes);
    ASSERT_EQ(intact.phase, JournalContents::Phase::compacting);
    EXPECT_EQ(intact.windowsDone, 1u);
    EXPECT_TRUE(intact.marksWhole);
    EXPECT_TRUE(intact.nextCopied);
    ASSERT_TRUE(intact.savedCopy);
    EXPECT_EQ(*intact.savedCopy, copy);

    const std::size_t copied = whole.copyAt + framingSize + copyNumberSize;
    const struct {
        const char* what;
        std::function<void(Bytes&)> damage;
    } cases[] = {
        {"a copied byte from another time", [&](Bytes& b) { b[copied + 1234] ^= 0x40; }},
        {"the last copied byte never written", [&](Bytes& b) { b.back() = 0; }},
        {"the copy cut short", [&](Bytes& b) { b.resize(b.size() - 1); }},
        {"another window's number", [&](Bytes& b) { b[whole.copyAt + framingSize] ^= 1; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes damaged = whole.bytes;
        c.damage(damaged);
        const JournalContents contents = readBack(path, damaged);
        EXPECT_EQ(contents.windowsDone, 1u) << "the mark stays";
        EXPECT_TRUE(contents.nextCopied) << "and still says that the copy must be read";
        EXPECT_FALSE(contents.savedCopy);
    }
}

// The two slots as the compaction leaves them between its steps, and with
// one slot damaged: the furthest mark counts, a copy only when the mark of
// the furthest window says so, and a slot that holds no mark is told apart.
TEST(JournalFormatTest, TheMarksSayHowFarTheCompactionWentAndWhetherTheyAreWhole) {
    const TempDir directory;
    const std::string path = directory.file("archive.arc.tl2-journal");
    const std::optional<ProgressMark> torn;
    const struct {
        const char* what;
        std::optional<ProgressMark> slots[2];
        bool whole;
        std::uint64_t windowsDone;
        bool nextCopied;
    } cases[] = {
        {"no window yet", {ProgressMark{0, false}, ProgressMark{0, false}}, true, 0, false},
        {"window 0 copied", {ProgressMark{0, false}, ProgressMark{0, true}}, true, 0, true},
        {"window 0 done", {ProgressMark{0, false}, ProgressMark{1, false}}, true, 1, false},
        {"window 1 copied", {ProgressMark{1, true}, ProgressMark{1, false}}, true, 1, true},
        {"window 2 done after a copy",
         {ProgressMark{2, false}, ProgressMark{1, false}},
         true,
         2,
         false},
        {"a slot that holds no mark", {torn, ProgressMark{3, false}}, false, 3, false},
    };
    const Bytes records = [] {
        Bytes bytes = frame(mergingKind, std::vector<unsigned char>(mergingStartSize));
        const Bytes compacting = frame(compactingKind, std::vector<unsigned char>(headerSize));
        bytes.insert(bytes.end(), compacting.begin(), compacting.end());
        return bytes;
    }();
    const std::uint64_t marks = marksOffsetBehind(records.size());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes journal = records;
        journal.resize(copyOffset(marks), 0x5A);
        for (std::uint64_t slot = 0; slot < 2; ++slot) {
            if (!c.slots[slot]) continue;
            const std::vector<unsigned char> bytes = encodeMarkSlot(*c.slots[slot]);
            std::copy(bytes.begin(), bytes.end(),
                      journal.begin() + static_cast<std::ptrdiff_t>(markSlotOffset(marks, slot)));
        }
        const JournalContents contents = readBack(path, journal);
        EXPECT_EQ(contents.marksWhole, c.whole);
        EXPECT_EQ(contents.windowsDone, c.windowsDone);
        EXPECT_EQ(contents.nextCopied, c.nextCopied);
    }
}

}  // namespace
}  // namespace tl2::test
