// The journal's copy record: its checksum covers the copied bytes, so a
// record that reached the disk without all of its bytes, or with bytes from
// another time, is no record and recovery never writes them into place.
#include "journal/journal_format.h"

#include <gtest/gtest.h>
#include <tl2/platform/file.h>
#include <tl2/test_support.h>

#include <functional>
#include <string>
#include <vector>

#include "archive_builder.h"

namespace tl2::test {
namespace {

struct CopiedJournal {
    Bytes bytes;
    std::size_t copyAt = 0;  // where the copy record begins
};

// A journal of a compaction with one window done and the copy of window 1.
CopiedJournal copiedJournal(const std::vector<unsigned char>& copy) {
    CopiedJournal journal;
    journal.bytes = frame(mergingKind, std::vector<unsigned char>(mergingStartSize));
    const std::vector<unsigned char> compacting =
        frame(compactingKind, std::vector<unsigned char>(headerSize));
    journal.bytes.insert(journal.bytes.end(), compacting.begin(), compacting.end());
    const std::size_t marks = journal.bytes.size();
    journal.copyAt = copyOffset(marks);
    journal.bytes.resize(journal.copyAt);
    const std::vector<unsigned char> mark = frame(markKind, encodeMark(1));
    std::copy(mark.begin(), mark.end(), journal.bytes.begin() + marks + markSize);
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
        EXPECT_FALSE(contents.savedCopy);
    }
}

}  // namespace
}  // namespace tl2::test
