// The in-memory index of an archive: search, commit, remove and the join of
// the waiting records, in the exact order and with the exact choices
// existing indexes rely on; what its reservations and its growth promise of
// the heap; and the index lock that guards it.
#include "file/archive_index.h"

#include <gtest/gtest.h>
#include <tl2/failing_allocation.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>
#include <random>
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
IndexRecord& commit(ArchiveIndex& index, const char* name, std::uint32_t type = 1,
                    std::uint32_t key = 0) {
    return index.insert(index.reserveSlot(toTextField(name), type, key));
}

// Names that sort as their numbers do and fit a text field without the heap.
struct NumberedName {
    explicit NumberedName(int i) { std::snprintf(text, sizeof text, "e%06d", i); }
    char text[16];
};

TEST(ArchiveIndex, FindJoinedBisectsUnderEachMask) {
    ArchiveIndex index;
    commit(index, "beta", 1, 0x0241);
    commit(index, "alpha", 1, 0x01C2);
    commit(index, "alpha", 256, 0);
    commit(index, "alpha", 1, 0x01C1);
    const auto position = [&](std::uint32_t type, const char* name, std::uint32_t key,
                              std::uint32_t mask) {
        return index.findJoined(type, toTextField(name), key, mask);
    };
    const auto languageAt = [&](std::int32_t p) { return index.joinedRecord(p).languageKey; };
    const std::int32_t none = index.joinedCount();
    ASSERT_EQ(none, 4);

    // The index order puts type 256 before type 1 and 0x01C1 right before 0x01C2.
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

TEST(ArchiveIndex, FindJoinedTakesTheFirstMatchTheBisectionMeets) {
    // Five sublanguages of one primary language: the bisection's first probe
    // (position 2) already matches under the primary mask, although position
    // 0 would match too.
    ArchiveIndex index;
    for (std::uint32_t sub = 1; sub <= 5; ++sub) {
        commit(index, "name", 1, toLanguageKey((sub << 10) | 0x07));
    }
    EXPECT_EQ(index.findJoined(1, toTextField("name"), 0x01C0, LanguageMaskPrimary), 2);
}

TEST(ArchiveIndex, FindJoinedOnAnEmptyIndexReturnsZero) {
    ArchiveIndex index;
    EXPECT_EQ(index.joinedCount(), 0);
    EXPECT_EQ(index.findJoined(1, toTextField("x"), 0, LanguageMaskAny), 0);
}

TEST(ArchiveIndex, CommittedRecordsJoinInIndexOrderAndTheLastOfAKeyCounts) {
    ArchiveIndex index;
    const Key commits[] = {
        {"b", 1, 0x01C2}, {"a", 1, 0x0000}, {"b", 1, 0x01C1}, {"b", 256, 0}, {"a", 1, 0x0241},
    };
    for (const auto& [name, type, key] : commits) {
        const IndexRecord& added = commit(index, name.c_str(), type, key);
        EXPECT_EQ(keysOf({added}), (std::vector<Key>{{name, type, key}}));
        EXPECT_EQ(added.size, 0u) << "zero-filled but for its key";
    }
    // Committed again before the join: the later record stands alone.
    commit(index, "b", 256, 0).size = 7;

    const std::vector<Key> expected = {
        {"a", 1, 0x0000}, {"a", 1, 0x0241}, {"b", 256, 0}, {"b", 1, 0x01C1}, {"b", 1, 0x01C2},
    };
    EXPECT_EQ(keysOf(index.joinedRecords()), expected);
    EXPECT_EQ(index.joinedRecord(2).size, 7u);
}

TEST(ArchiveIndex, ACommitOfAJoinedKeyGivesThatRecordToFill) {
    ArchiveIndex index;
    commit(index, "a", 1, 0x01C1).size = 4;
    commit(index, "b").size = 5;
    index.joinWaiting();

    const ArchiveIndex::Slot slot = index.reserveSlot(toTextField("a"), 1, 0x01C1);
    EXPECT_EQ(slot.replaced, 0);
    IndexRecord& found = index.insert(slot);
    EXPECT_EQ(found.size, 4u) << "handed over unchanged";
    found.size = 9;

    EXPECT_EQ(index.joinedCount(), 2);
    EXPECT_EQ(index.joinedRecord(0).size, 9u);
}

// A slot search starts where the last one ended. In any order of keys (a
// merge's is the index order), each finds the record it replaces, or none,
// and the new records join the index in order.
TEST(ArchiveIndex, SlotSearchesFindTheirRecordsInAnyOrder) {
    const auto nameAt = [](int i) {
        char name[16];
        std::snprintf(name, sizeof name, "k%04d", i);
        return std::string(name);
    };
    // Every third of 300 names is in the index (k0001, k0004, ... k0298);
    // the probes also go before the first record and behind the last.
    constexpr int nameCount = 300;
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
        ArchiveIndex index;
        for (int i = 1; i < nameCount; i += 3) {
            commit(index, nameAt(i).c_str());
        }
        index.joinWaiting();
        for (const std::string& name : probes) {
            const int i = name.size() == 5 ? std::stoi(name.substr(1)) : -1;
            const std::int32_t expected = i % 3 == 1 ? i / 3 : -1;
            const ArchiveIndex::Slot slot = index.reserveSlot(toTextField(name.c_str()), 1, 0);
            ASSERT_EQ(slot.replaced, expected) << name;
            index.insert(slot);
        }
        std::vector<Key> expected;
        for (const std::string& name : ascending) {
            expected.emplace_back(name, 1, 0);
        }
        EXPECT_EQ(keysOf(index.joinedRecords()), expected);
    }
}

TEST(ArchiveIndex, RemoveJoinedKeepsTheOthersInOrderWithoutTheHeap) {
    ArchiveIndex index;
    commit(index, "c");
    commit(index, "a");
    commit(index, "b");
    index.joinWaiting();

    const std::size_t before = allocationsSoFar();
    index.removeJoined(0);
    index.removeJoined(1);  // the last one
    EXPECT_EQ(allocationsSoFar(), before);

    ASSERT_EQ(index.joinedCount(), 1);
    EXPECT_EQ(fromTextField(index.joinedRecord(0).name), "b");
}

// The commit reserves its slot before it writes any data, so that entering
// the record afterwards cannot fail: with the heap refusing everything from
// the reservation on, the insert asks it for nothing, and the join that
// follows gets by without it. Forty new keys cross several growth steps.
TEST(ArchiveIndex, AReservedSlotTakesItsRecordWithoutTheHeap) {
    std::vector<int> numbers(40);
    for (int i = 0; i < 40; ++i) numbers[i] = i;
    std::shuffle(numbers.begin(), numbers.end(), std::mt19937(3));
    ArchiveIndex index;
    for (const int i : {100, 200, 300}) commit(index, NumberedName(i).text);
    index.joinWaiting();

    // The heap comes back before anything is reported.
    const auto withoutTheHeap = [](auto&& work) {
        failAllocationFrom(1, true);
        bool done = true;
        try {
            work();
        } catch (const std::bad_alloc&) {
            done = false;
        }
        const bool asked = plannedAllocationFailed();
        return std::pair{done, asked};
    };
    for (const int i : numbers) {
        const ArchiveIndex::Slot slot = index.reserveSlot(toTextField(NumberedName(i).text), 1, 0);
        const auto [inserted, asked] =
            withoutTheHeap([&] { index.insert(slot).size = static_cast<std::uint32_t>(i); });
        ASSERT_TRUE(inserted) << "e" << i;
        ASSERT_FALSE(asked) << "the insert of e" << i << " asked the heap";
    }
    std::int32_t count = 0;
    EXPECT_TRUE(withoutTheHeap([&] { count = index.joinedCount(); }).first);

    ASSERT_EQ(count, 43);
    for (std::int32_t position = 0; position < 40; ++position) {
        EXPECT_EQ(index.joinedRecord(position).size, static_cast<std::uint32_t>(position));
    }
}

// n commits of new keys ask the heap O(log n) times, not once each.
TEST(ArchiveIndex, CommitsAskTheHeapLogarithmicallyOften) {
    for (const int count : {1000, 50000}) {
        SCOPED_TRACE(count);
        ArchiveIndex index;
        const std::size_t before = allocationsSoFar();
        for (int i = 0; i < count; ++i) {
            commit(index, NumberedName(i).text);
        }
        index.joinWaiting();
        const std::size_t asked = allocationsSoFar() - before;

        EXPECT_LE(asked, static_cast<std::size_t>(8 * std::log2(count)));
        ASSERT_EQ(index.joinedCount(), count);
        EXPECT_EQ(fromTextField(index.joinedRecord(count - 1).name), NumberedName(count - 1).text);
    }
}

class ArchiveIndexLockTest : public ArchiveFileTest {};

TEST_F(ArchiveIndexLockTest, KeepsOtherThreadsOffTheIndexOnlyWhenEditing) {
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
        EXPECT_EQ(archive->joinedRecordCount(), 1);
    }
}

// Debug builds hold every use of the index to its lock.
TEST_F(ArchiveIndexLockTest, TheIndexWithoutItsLockStopsADebugBuild) {
    auto archive = build(ArchiveBuilder().add("a", 1, 0, "1"));
    ASSERT_TRUE(archive);
    {
        ArchiveFile::ScopedIndexLock indexLock(*archive);
        EXPECT_EQ(archive->index().joinedCount(), 1);
    }
    EXPECT_DEBUG_DEATH(archive->index(), "indexLockHeld");
}

}  // namespace
}  // namespace tl2::test
