// The in-memory index of an archive: search, insert, move, remove and sort,
// in the exact order and with the exact choices existing indexes rely on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "archive_file_fixture.h"
#include "index_lock_probe.h"

namespace tl2::test {
namespace {

using Key = std::tuple<std::string, std::uint32_t, std::uint32_t>;  // name, type, key

std::vector<Key> keysOf(const std::vector<IndexRecord>& records) {
    std::vector<Key> keys;
    for (const IndexRecord& record : records) {
        keys.emplace_back(fromTextField(record.name), record.type, record.languageKey);
    }
    return keys;
}

// As a commit enters a record: its slot first, then the record.
IndexRecord& insertRecord(ArchiveFile& archive, const char* name, std::uint32_t type,
                          std::uint64_t indexOffset, std::uint32_t key) {
    return archive.insertRecord(archive.reserveRecordSlot(toTextField(name), type, key),
                                indexOffset);
}

class ArchiveIndexTest : public ArchiveFileTest {};

TEST_F(ArchiveIndexTest, FindRecordBisectsUnderEachMask) {
    auto archive = build(ArchiveBuilder()
                             .add("alpha", 1, 0x0407, "a")
                             .add("alpha", 1, 0x0807, "b")
                             .add("alpha", 256, 0x0000, "c")
                             .add("beta", 1, 0x0409, "d"));
    ASSERT_TRUE(archive);
    const auto position = [&](std::uint32_t type, const char* name, std::uint32_t key,
                              std::uint32_t mask) {
        return archive->findRecord(type, toTextField(name), key, mask);
    };
    const auto languageAt = [&](std::int32_t p) { return archive->record(p).languageKey; };
    const std::int32_t none = archive->recordCount();

    // The index order puts type 256 before type 1 and 0x0407 right before 0x0807.
    EXPECT_EQ(position(256, "alpha", 0, LanguageMaskExact), 0);
    EXPECT_EQ(position(1, "alpha", 0x01C1, LanguageMaskExact), 1);
    EXPECT_EQ(position(1, "alpha", 0x01C2, LanguageMaskExact), 2);
    EXPECT_EQ(position(1, "beta", 0x0241, LanguageMaskExact), 3);

    // German, Austria: no exact record, but both German ones share its primary language.
    EXPECT_EQ(position(1, "alpha", 0x01C3, LanguageMaskExact), none);
    const std::int32_t german = position(1, "alpha", 0x01C3, LanguageMaskPrimary);
    ASSERT_NE(german, none);
    EXPECT_EQ(languageAt(german) & LanguageMaskPrimary, 0x01C0u);

    EXPECT_EQ(position(1, "beta", 0x01C1, LanguageMaskPrimary), none);
    EXPECT_EQ(position(1, "beta", 0x01C1, LanguageMaskAny), 3);
    // A miss gives the count, never the place where the record would go.
    EXPECT_EQ(position(2, "alpha", 0, LanguageMaskAny), none);
    EXPECT_EQ(position(1, "aaa", 0, LanguageMaskAny), none);
}

TEST_F(ArchiveIndexTest, FindRecordTakesTheFirstMatchTheBisectionMeets) {
    // Five sublanguages of one primary language: the bisection's first probe
    // (position 2) already matches under the primary mask, although position
    // 0 would match too.
    ArchiveBuilder builder;
    for (std::uint32_t sub = 1; sub <= 5; ++sub) {
        builder.add("name", 1, (sub << 10) | 0x07, "");
    }
    auto archive = build(builder);
    ASSERT_TRUE(archive);
    EXPECT_EQ(archive->findRecord(1, toTextField("name"), 0x01C0, LanguageMaskPrimary), 2);
}

TEST_F(ArchiveIndexTest, FindRecordOnAnEmptyIndexReturnsZero) {
    auto archive = build(ArchiveBuilder());
    ASSERT_TRUE(archive);
    EXPECT_EQ(archive->recordCount(), 0);
    EXPECT_EQ(archive->findRecord(1, toTextField("x"), 0, LanguageMaskAny), 0);
}

TEST_F(ArchiveIndexTest, InsertRecordKeepsTheIndexInOrderAndMovesTheIndexOffset) {
    auto archive = build(ArchiveBuilder());
    ASSERT_TRUE(archive);
    const struct {
        const char* name;
        std::uint32_t type;
        std::uint32_t key;
    } inserts[] = {
        {"b", 1, 0x01C2}, {"a", 1, 0x0000}, {"b", 1, 0x01C1}, {"b", 256, 0}, {"a", 1, 0x0241},
    };
    std::uint64_t offset = 100;
    for (const auto& insert : inserts) {
        const IndexRecord& added =
            insertRecord(*archive, insert.name, insert.type, ++offset, insert.key);
        EXPECT_EQ(keysOf({added}), (std::vector<Key>{{insert.name, insert.type, insert.key}}));
        EXPECT_EQ(added.size, 0u);
        EXPECT_EQ(archive->header().indexOffset, offset);
    }
    EXPECT_TRUE(archive->changed());
    const std::vector<Key> expected = {
        {"a", 1, 0x0000}, {"a", 1, 0x0241}, {"b", 256, 0}, {"b", 1, 0x01C1}, {"b", 1, 0x01C2},
    };
    EXPECT_EQ(keysOf(archive->records()), expected);
}

TEST_F(ArchiveIndexTest, InsertRecordOfAPresentKeyReturnsThatRecordUnchanged) {
    auto archive = build(ArchiveBuilder().add("a", 1, 0x0407, "data").add("b", 1, 0, "more"));
    ASSERT_TRUE(archive);
    const IndexRecord before = archive->record(0);
    ASSERT_FALSE(archive->changed());

    IndexRecord& found = insertRecord(*archive, "a", 1, 5000, 0x01C1);

    EXPECT_EQ(&found, &archive->record(0));
    EXPECT_EQ(found, before);
    EXPECT_EQ(archive->recordCount(), 2);
    EXPECT_EQ(archive->header().indexOffset, 5000u);
    EXPECT_TRUE(archive->changed());
}

TEST_F(ArchiveIndexTest, InsertsGrowTheArrayGeometrically) {
    auto archive = build(ArchiveBuilder());
    ASSERT_TRUE(archive);
    std::set<const IndexRecord*> arrays;
    for (int i = 0; i < 10000; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "e%06d", i);
        insertRecord(*archive, name, 1, 64, 0);
        arrays.insert(archive->records().data());
    }
    EXPECT_EQ(archive->recordCount(), 10000);
    // Doubling from 16 reaches 10000 records in 10 allocations; growing by one
    // record would take 10000.
    EXPECT_LE(arrays.size(), 12u);
}

TEST_F(ArchiveIndexTest, AReservedSlotLetsTheNextInsertGoWithoutAllocating) {
    ArchiveBuilder builder;
    for (int i = 0; i < 16; ++i) {
        builder.add(("n" + std::to_string(i)).c_str(), 1, 0, "");
    }
    auto archive = build(builder);
    ASSERT_TRUE(archive);
    const ArchiveFile::RecordSlot slot = archive->reserveRecordSlot(toTextField("new"), 1, 0);
    const IndexRecord* array = archive->records().data();
    archive->insertRecord(slot, 64);
    EXPECT_EQ(archive->records().data(), array);
}

// A slot search starts where the last one ended. In any order of keys (a
// merge's is the index order), each finds the record it replaces, or none,
// and the new records join the index in order.
TEST_F(ArchiveIndexTest, SlotSearchesFindTheirRecordsInAnyOrder) {
    const auto nameAt = [](int i) {
        char name[16];
        std::snprintf(name, sizeof name, "k%04d", i);
        return std::string(name);
    };
    // Every third of 300 names is in the index (k0001, k0004, ... k0298);
    // the probes also go before the first record and behind the last.
    constexpr int nameCount = 300;
    ArchiveBuilder builder;
    for (int i = 1; i < nameCount; i += 3) {
        builder.add(nameAt(i).c_str(), 1, 0, "");
    }
    std::vector<std::string> ascending = {"a"};
    for (int i = 0; i < nameCount; ++i) {
        ascending.push_back(nameAt(i));
    }
    ascending.push_back("z");

    std::vector<std::string> descending(ascending.rbegin(), ascending.rend());
    std::vector<std::string> shuffled = ascending;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
    std::vector<std::string> fromTheMiddle = ascending;  // ascending, then again from the start
    std::rotate(fromTheMiddle.begin(), fromTheMiddle.begin() + 150, fromTheMiddle.end());
    const std::pair<const char*, std::vector<std::string>> orders[] = {
        {"ascending", ascending},
        {"descending", descending},
        {"shuffled", shuffled},
        {"from the middle", fromTheMiddle},
    };
    for (const auto& [order, probes] : orders) {
        SCOPED_TRACE(order);
        auto archive = build(builder);
        ASSERT_TRUE(archive);
        for (const std::string& name : probes) {
            const int i = name.size() == 5 ? std::stoi(name.substr(1)) : -1;
            const std::int32_t expected = i % 3 == 1 ? i / 3 : -1;
            const ArchiveFile::RecordSlot slot =
                archive->reserveRecordSlot(toTextField(name.c_str()), 1, 0);
            ASSERT_EQ(slot.replaced, expected) << name;
            archive->insertRecord(slot, 64);
        }
        std::vector<Key> expected;
        for (const std::string& name : ascending) {
            expected.emplace_back(name, 1, 0);
        }
        EXPECT_EQ(keysOf(archive->records()), expected);
    }
}

TEST_F(ArchiveIndexTest, MoveRecordsMovesOverlappingRangesLikeMemmove) {
    struct Case {
        std::int32_t to;
        std::int32_t from;
        std::int32_t count;
        std::string expected;  // names of the six records afterwards
    };
    const Case cases[] = {
        {0, 2, 3, "cdedef"},  // down over itself
        {2, 0, 3, "ababcf"},  // up over itself
        {1, 2, 4, "acdeff"},  // a removal's move
        {5, 6, 0, "abcdef"},  // nothing behind the last record
    };
    for (const Case& c : cases) {
        auto archive = build(ArchiveBuilder()
                                 .add("a", 1, 0, "")
                                 .add("b", 1, 0, "")
                                 .add("c", 1, 0, "")
                                 .add("d", 1, 0, "")
                                 .add("e", 1, 0, "")
                                 .add("f", 1, 0, ""));
        ASSERT_TRUE(archive);
        archive->moveRecords(c.to, c.from, c.count);
        std::string names;
        for (const IndexRecord& record : archive->records()) {
            names += fromTextField(record.name);
        }
        EXPECT_EQ(names, c.expected) << c.to << " " << c.from << " " << c.count;
    }
}

TEST_F(ArchiveIndexTest, RemoveRecordKeepsTheOthersInOrderAndTheAllocation) {
    auto archive =
        build(ArchiveBuilder().add("a", 1, 0, "1").add("b", 1, 0, "2").add("c", 1, 0, "3"));
    ASSERT_TRUE(archive);
    const std::size_t capacity = archive->records().capacity();

    archive->removeRecord(0);
    archive->removeRecord(1);  // the last one

    ASSERT_EQ(archive->recordCount(), 1);
    EXPECT_EQ(fromTextField(archive->record(0).name), "b");
    EXPECT_EQ(archive->records().capacity(), capacity);
}

TEST_F(ArchiveIndexTest, TheIndexLockKeepsOtherThreadsOffTheIndexOnlyWhenEditing) {
    for (const bool editing : {true, false}) {
        SCOPED_TRACE(editing ? "editing" : "reading");
        auto archive = build(ArchiveBuilder().add("a", 1, 0, "1").add("b", 1, 0, "2"), editing);
        ASSERT_TRUE(archive);
        archive->enterIndexLock();
        archive->enterIndexLock();  // re-entrant
        {
            IndexLockProbe probe([&] { archive->deleteEntry(1, "a", 0); });
            if (editing) {
                EXPECT_TRUE(probe.stillWaiting()) << "the other thread got past the lock";
                archive->leaveIndexLock();
                EXPECT_TRUE(probe.stillWaiting()) << "one lock is still to be undone";
                archive->leaveIndexLock();
            } else {
                // An archive opened for reading has no index lock to wait for.
                EXPECT_TRUE(probe.getsThrough());
                archive->leaveIndexLock();
                archive->leaveIndexLock();
            }
            EXPECT_TRUE(probe.getsThrough());
        }
        EXPECT_EQ(archive->recordCount(), 1);
    }
}

}  // namespace
}  // namespace tl2::test
