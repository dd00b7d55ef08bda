// Journals that recovery must refuse. Each row takes the journal of a killed
// merge, breaks one thing in it (or in the archive beside it) with every
// checksum made to hold, as a patch folder could bring it, and requires the
// refusal's cause, the archive byte for byte as it was, and the journal left
// for the user to deal with.
#include <gtest/gtest.h>
#include <tl2/journal.h>
#include <tl2/platform/file.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "archive_api_fixture.h"
#include "archive_builder.h"
#include "entry_streams.h"
#include "journal/journal_format.h"
#include "killed_merge.h"
#include "straight_window_merge.h"

namespace tl2::test {
namespace {

// 3 MB that move down in straight windows.
ArchiveBuilder installedArchive() {
    return straightWindowInstalled(3000000);
}

// A journal taken apart into what the rows change and put together again
// with its checksums made to hold.
struct JournalParts {
    MergingStart start;
    Bytes savedBytes;
    // Compacting: the merged archive's header and index, copied.
    bool compacting = false;
    HeaderBytes targetHeader{};
    std::vector<IndexRecord> records{};
    std::optional<std::uint64_t> windowsDone{};
    std::optional<Bytes> savedCopy{};  // of window windowsDone (0 without a mark)
    // Lost after the fact: mark slot 1's sector, or the copy that a mark names.
    bool slotLost = false;
    bool copyLost = false;
};

Bytes payloadOf(const Bytes& journal, std::size_t at) {
    const std::uint64_t length = get64(journal.data(), at + 8);
    return Bytes(journal.begin() + static_cast<std::ptrdiff_t>(at + framingSize),
                 journal.begin() + static_cast<std::ptrdiff_t>(at + framingSize + length));
}

JournalParts mergingParts(const Bytes& journal) {
    const Bytes payload = payloadOf(journal, 0);
    return {decodeMergingStart(payload.data()),
            Bytes(payload.begin() + mergingStartSize, payload.end())};
}

// The compacting journal of merged, the archive as the compaction found it,
// with its index copied into the journal.
JournalParts compactingParts(const Bytes& journal, const Bytes& merged) {
    JournalParts parts = mergingParts(journal);
    parts.compacting = true;
    std::copy_n(merged.begin(), headerSize, parts.targetHeader.begin());
    // On the disk the header carries the journal's mark; the record holds it
    // without, as the merge writes it.
    parts.targetHeader = withJournalMark(parts.targetHeader, JournalMark::none);
    const std::uint64_t indexOffset = decodeHeader(merged.data()).indexOffset;
    parts.records.resize((merged.size() - indexOffset) / recordSize);
    decodeRecords(merged.data() + indexOffset, parts.records);
    return parts;
}

void append(Bytes& bytes, const std::vector<unsigned char>& more) {
    bytes.insert(bytes.end(), more.begin(), more.end());
}

Bytes assemble(const JournalParts& parts) {
    std::vector<unsigned char> merging(mergingStartSize);
    encodeMergingStart(parts.start, merging.data());
    append(merging, parts.savedBytes);
    Bytes journal = frame(mergingKind, merging);
    if (!parts.compacting) return journal;
    std::vector<unsigned char> compacting(parts.targetHeader.begin(), parts.targetHeader.end());
    compacting.resize(headerSize + recordSize * parts.records.size());
    encodeRecords(parts.records, compacting.data() + headerSize);
    append(journal, frame(compactingKind, compacting));
    const std::uint64_t marks = marksOffsetBehind(journal.size());
    journal.resize(copyOffset(marks));
    const std::uint64_t done = parts.windowsDone.value_or(0);
    const auto put = [&](std::uint64_t slot, ProgressMark mark) {
        const std::vector<unsigned char> bytes = encodeMarkSlot(mark);
        std::copy(bytes.begin(), bytes.end(),
                  journal.begin() + static_cast<std::ptrdiff_t>(markSlotOffset(marks, slot)));
    };
    // Both slots as the compacting record leaves them, then the marks of the
    // windows done and of the next one's copy.
    put(0, {});
    put(1, {});
    if (done > 0) put(markSlotOf({done - 1, false}), {done - 1, false});
    put(markSlotOf({done, false}), {done, false});
    if (parts.savedCopy || parts.copyLost) put(markSlotOf({done, true}), {done, true});
    if (parts.savedCopy) append(journal, frame(copyKind, encodeCopy(done, *parts.savedCopy)));
    if (parts.slotLost) {
        std::fill_n(journal.begin() + static_cast<std::ptrdiff_t>(markSlotOffset(marks, 1)),
                    markSlotSize, 0);
    }
    return journal;
}

void markCompacting(Bytes& archive) {
    HeaderBytes header;
    std::copy_n(archive.begin(), headerSize, header.begin());
    header = withJournalMark(header, JournalMark::compacting);
    std::copy(header.begin(), header.end(), archive.begin());
}

struct HostileCase {
    const char* what;
    bool compacting;  // from a journal of the compaction, else of the merging
    std::function<void(JournalParts&, Bytes& archive)> damage;
    JournalRefusal refusal;
};

// Records one behind the other from offset on, each of size bytes, with
// names that keep the index order.
std::vector<IndexRecord> sameRunRecords(std::size_t count, std::uint64_t offset,
                                        std::uint32_t size) {
    std::vector<IndexRecord> records(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::string name = "r" + std::to_string(100000 + i);
        records[i].name = toTextField(name.c_str());
        records[i].type = 1;
        records[i].dataOffset = offset;
        records[i].size = size;
    }
    return records;
}

std::vector<HostileCase> hostileCases() {
    using R = JournalRefusal;
    return {
        {"another file's identity", false,
         [](JournalParts& j, Bytes&) { j.start.identity.file ^= 1; }, R::foreignArchive},
        {"an index checksum that the archive's old index does not have", false,
         [](JournalParts& j, Bytes&) { j.start.indexChecksum ^= 1; }, R::foreignArchive},
        {"the next revision written into the same file", false,
         [](JournalParts& j, Bytes& archive) {
             // A name in the old index, which a merge leaves where it was.
             archive[decodeHeader(j.start.header.data()).indexOffset + 1] ^= 1;
         },
         R::foreignArchive},
        {"an original end behind the archive's end", false,
         [](JournalParts& j, Bytes& archive) { j.start.size = archive.size() + 64; },
         R::foreignArchive},
        {"an original header without the magic", false,
         [](JournalParts& j, Bytes&) { j.start.header[0] ^= 0xFF; }, R::badOriginal},
        {"an original index offset behind the original end", false,
         [](JournalParts& j, Bytes&) {
             ArchiveHeader header = decodeHeader(j.start.header.data());
             header.indexOffset = j.start.size + 1;
             j.start.header = encodeHeader(header);
         },
         R::badOriginal},
        {"more saved bytes than the original size", false,
         [](JournalParts& j, Bytes&) { j.savedBytes.resize(j.start.size + 1); }, R::badOriginal},
        {"saved bytes that end before the original index", false,
         [](JournalParts& j, Bytes&) {
             j.savedBytes.resize(j.start.size - decodeHeader(j.start.header.data()).indexOffset +
                                 recordSize);
         },
         R::badOriginal},
        {"1,100 runs over one kilobyte: more than the compaction's buffer moves at once", true,
         [](JournalParts& j, Bytes&) { j.records = sameRunRecords(1100, 1300000, 1000); },
         R::badIndex},
        {"two runs that overlap", true,
         [](JournalParts& j, Bytes&) { j.records[1].dataOffset = j.records[0].dataOffset + 1; },
         R::badIndex},
        {"a run behind the merged index", true,
         [](JournalParts& j, Bytes&) {
             j.records[0].dataOffset = decodeHeader(j.targetHeader.data()).indexOffset;
         },
         R::badIndex},
        {"a run that wraps around 2^64", true,
         [](JournalParts& j, Bytes&) { j.records[0].dataOffset = ~std::uint64_t{0} - 2; },
         R::badIndex},
        {"records out of order", true,
         [](JournalParts& j, Bytes&) { std::swap(j.records[0].name, j.records[1].name); },
         R::badIndex},
        {"a merged header without the magic", true,
         [](JournalParts& j, Bytes&) { j.targetHeader[0] ^= 0xFF; }, R::badIndex},
        {"more windows done than the plan has", true,
         [](JournalParts& j, Bytes&) { j.windowsDone = 1000; }, R::badProgress},
        {"a saved copy of a window that moves straight", true,
         [](JournalParts& j, Bytes&) { j.savedCopy = Bytes(100, 'c'); }, R::badProgress},
        {"no compacting record beside the compacting mark", true,
         [](JournalParts& j, Bytes&) { j.compacting = false; }, R::journalDamaged},
        {"a mark slot without a mark beside the compacting mark", true,
         [](JournalParts& j, Bytes&) { j.slotLost = true; }, R::journalDamaged},
        {"a window marked copied without its copy", true,
         [](JournalParts& j, Bytes&) { j.copyLost = true; }, R::journalDamaged},
        {"an archive cut short before the merged index", true,
         [](JournalParts& j, Bytes& archive) {
             archive.resize(decodeHeader(j.targetHeader.data()).indexOffset - 1);
         },
         R::foreignArchive},
    };
}

class HostileJournalTest : public ArchiveApiTest {
protected:
    const std::string installedPath = path("installed.arc");
    const std::string journalPath = installedPath + journalSuffix;

    // The journal of an earlier version beside archive is refused, by the
    // check and by recovery, and both files stay as they are.
    void expectRefusedAsEarlier(const Bytes& archive, const Bytes& journal) {
        writeFileBytes(installedPath, archive);
        writeFileBytes(journalPath, journal);
        EXPECT_EQ(checkJournal(installedPath.c_str()), JournalRefusal::earlierJournal);
        JournalRefusal refusal = JournalRefusal::none;
        EXPECT_EQ(recoverJournal(installedPath.c_str(), &refusal), JournalRecovery::failed);
        EXPECT_EQ(refusal, JournalRefusal::earlierJournal) << describeJournalRefusal(refusal);
        EXPECT_EQ(readFileBytes(installedPath), archive);
        EXPECT_EQ(readFileBytes(journalPath), journal);
    }
};

TEST_F(HostileJournalTest, IsRefusedWithItsCauseAndTouchesNothing) {
    const KilledMerges killed = killedMerges(*system, installedArchive(), straightWindowPatch(),
                                             installedPath, path("patch.arc"));
    ASSERT_FALSE(killed.merging.empty());
    ASSERT_FALSE(killed.compacting.empty());
    const KilledMerge& merging = killed.merging.back();
    const KilledMerge& compacting = killed.compacting.front();
    for (const HostileCase& c : hostileCases()) {
        SCOPED_TRACE(c.what);
        const KilledMerge& killedAt = c.compacting ? compacting : merging;
        Bytes archive = killedAt.archive;
        // A compacting journal beside an archive whose compaction may have
        // moved bytes: recovery must act on its progress.
        if (c.compacting) markCompacting(archive);
        JournalParts parts = c.compacting ? compactingParts(killedAt.journal, archive)
                                          : mergingParts(killedAt.journal);
        // Put together unchanged, the journal recovers.
        writeFileBytes(installedPath, archive);
        writeFileBytes(journalPath, assemble(parts));
        ASSERT_NE(recoverJournal(installedPath.c_str()), JournalRecovery::failed);

        c.damage(parts, archive);
        const Bytes journal = assemble(parts);
        writeFileBytes(installedPath, archive);
        writeFileBytes(journalPath, journal);
        // The check that verify and the read commands make, which writes nothing.
        EXPECT_EQ(checkJournal(installedPath.c_str()), c.refusal);
        JournalRefusal refusal = JournalRefusal::none;
        EXPECT_EQ(recoverJournal(installedPath.c_str(), &refusal), JournalRecovery::failed);
        EXPECT_EQ(refusal, c.refusal) << describeJournalRefusal(refusal);
        EXPECT_EQ(readFileBytes(installedPath), archive) << "the archive changed";
        EXPECT_TRUE(platform::pathExists(journalPath.c_str()) &&
                    readFileBytes(journalPath) == journal)
            << "the journal changed or went";
    }
}

// The journal beside a copy of its archive, or beside another file put in
// its place by a rename, is another file's: identical bytes do not make it
// this one's.
TEST_F(HostileJournalTest, BelongsToItsArchiveFileNotToItsBytes) {
    const KilledMerges killed = killedMerges(*system, installedArchive(), straightWindowPatch(),
                                             installedPath, path("patch.arc"));
    int replaced = 0;
    for (const KilledMerge* state : {&killed.merging.back(), &killed.compacting.front()}) {
        const std::string copy = path("copy.arc");
        writeFileBytes(copy, state->archive);
        // The file put aside, not deleted: a new file could otherwise get its
        // inode number, and so its identity, again.
        std::filesystem::rename(installedPath,
                                path(("replaced" + std::to_string(++replaced)).c_str()));
        std::filesystem::rename(copy, installedPath);
        writeFileBytes(journalPath, state->journal);
        JournalRefusal refusal = JournalRefusal::none;
        EXPECT_EQ(recoverJournal(installedPath.c_str(), &refusal), JournalRecovery::failed);
        EXPECT_EQ(refusal, JournalRefusal::foreignArchive);
        EXPECT_EQ(readFileBytes(installedPath), state->archive);

        // The merge's edit open, refused, says why in its debug line, which
        // is what the patcher's run shows of it.
        const DebugLineCapture lines;
        EXPECT_FALSE(open(OpenMode::openEdit2, installedPath));
        ASSERT_EQ(lines.lines().size(), 1u);
        EXPECT_NE(lines.lines()[0].find(journalPath), std::string::npos) << lines.lines()[0];
        EXPECT_NE(lines.lines()[0].find("belongs to another file"), std::string::npos)
            << lines.lines()[0];
        EXPECT_EQ(readFileBytes(installedPath), state->archive);
    }
}

// The record at offset of journal framed again in the first marking format.
Bytes inFirstMarkingFormat(const Bytes& journal, std::size_t offset) {
    std::uint32_t kind = 0;
    for (int i = 3; i >= 0; --i) kind = kind << 8 | journal[offset + i];
    return frame(kind, payloadOf(journal, offset), firstMarkingFormat);
}

Bytes withMark(Bytes archive, JournalMark mark) {
    HeaderBytes header;
    std::copy_n(archive.begin(), headerSize, header.begin());
    header = withJournalMark(header, mark);
    std::copy(header.begin(), header.end(), archive.begin());
    return archive;
}

// The library's versions before the archive's mark framed a record as
// [kind][CRC-32][length] and left the archive unmarked during a change: such a
// journal beside an unmarked archive may be all that says the change is under
// way, and is never dropped as one torn before its sync.
TEST_F(HostileJournalTest, AJournalOfTheVersionsBeforeTheMarkIsRefusedUntilDiscarded) {
    const KilledMerges killed = killedMerges(*system, installedArchive(), straightWindowPatch(),
                                             installedPath, path("patch.arc"));
    ASSERT_FALSE(killed.merging.empty());
    const Bytes archive = withMark(killed.merging.back().archive, JournalMark::none);
    const Bytes payload = payloadOf(killed.merging.back().journal, 0);
    Bytes journal(16);
    const auto put = [&](std::size_t at, std::uint64_t value, int width) {
        for (int i = 0; i < width; ++i)
            journal[at + i] = static_cast<unsigned char>(value >> (8 * i));
    };
    put(0, mergingKind, 4);
    put(4, 0xC3E15A17u, 4);  // the CRC-32 of the old framing
    put(8, payload.size(), 8);
    journal.insert(journal.end(), payload.begin(), payload.end());
    expectRefusedAsEarlier(archive, journal);

    // The user who reinstalled the archive says the journal is not its own.
    EXPECT_EQ(discardForeignJournal(installedPath.c_str()), JournalRefusal::none);
    EXPECT_FALSE(platform::pathExists(journalPath.c_str()));
    EXPECT_EQ(readFileBytes(installedPath), archive);
}

// The first format that marked the archive shares this one's merging record,
// so its merge is rolled back as this one's; its compaction's layout is
// another, and this version never finishes it in the wrong layout.
TEST_F(HostileJournalTest, AJournalOfTheFirstMarkingFormatIsRolledBackOrRefused) {
    const KilledMerges killed = killedMerges(*system, installedArchive(), straightWindowPatch(),
                                             installedPath, path("patch.arc"));
    ASSERT_FALSE(killed.merging.empty());
    ASSERT_FALSE(killed.compacting.empty());

    writeFileBytes(installedPath, killed.merging.back().archive);
    writeFileBytes(journalPath, inFirstMarkingFormat(killed.merging.back().journal, 0));
    EXPECT_EQ(checkJournal(installedPath.c_str()), JournalRefusal::none);
    EXPECT_EQ(recoverJournal(installedPath.c_str()), JournalRecovery::rolledBack);
    EXPECT_EQ(readFileBytes(installedPath), killed.before);
    EXPECT_FALSE(platform::pathExists(journalPath.c_str()));

    const Bytes& compacting = killed.compacting.front().journal;
    const std::size_t merging = mergingRecordLength(compacting);
    Bytes journal = inFirstMarkingFormat(compacting, 0);
    const Bytes compactingRecord = inFirstMarkingFormat(compacting, merging);
    journal.insert(journal.end(), compactingRecord.begin(), compactingRecord.end());
    const Bytes archive = withMark(killed.compacting.front().archive, JournalMark::merging);
    expectRefusedAsEarlier(archive, journal);
}

TEST_F(HostileJournalTest, BesideNoArchiveIsUnreadable) {
    writeFileBytes(journalPath, frame(mergingKind, std::vector<unsigned char>(mergingStartSize)));
    JournalRefusal refusal = JournalRefusal::none;
    EXPECT_EQ(recoverJournal(installedPath.c_str(), &refusal), JournalRecovery::failed);
    EXPECT_EQ(refusal, JournalRefusal::unreadable);
    EXPECT_TRUE(platform::pathExists(journalPath.c_str()));
}

}  // namespace
}  // namespace tl2::test
