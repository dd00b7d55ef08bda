// Several threads on one archive: readers that share its file, a writer that
// commits, an iterator that walks under its lock, and two writers committing
// at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "archive_api_fixture.h"
#include "archive_builder.h"
#include "entry_streams.h"

namespace tl2::test {
namespace {

class EntryConcurrencyTest : public ArchiveApiTest {};

std::string nameOf(const char* prefix, int i) {
    return prefix + std::to_string(i);
}

// Reads the entry again and again in odd pieces, from odd places.
bool readsBackRepeatedly(Archive& archive, const std::string& name, const std::string& expected) {
    // No two of the 20 starting places coincide for the entries used here: round 19 starts at 19 *
    // 7919 = 150461, still below 200000. The expected string must not be empty, as its size is the
    // divisor. Each round opens a reader of its own, so opening runs against the commits too.
    for (int round = 0; round < 20; ++round) {
        EntryReader* raw = nullptr;
        if (!archive.openEntry(1, name.c_str(), &raw)) {
            return false;
        }
        Held<EntryReader> reader(raw);
        const auto from = static_cast<std::int32_t>((round * 7919) % expected.size());
        // A failed read makes readToEnd return nothing, which compares unequal to any string, so
        // it counts as a failure here as well.
        if (!reader->seek(from, seekFromStart) ||
            readToEnd(*reader, 4093 + round) != expected.substr(static_cast<std::size_t>(from))) {
            return false;
        }
    }
    return true;
}

// One pass over the index from its start: how many records it holds, or
// -1 when they are not in ascending order of names or cannot be read.
int countInOrder(IndexIterator& iterator) {
    iterator.move(std::numeric_limits<std::int32_t>::min());
    std::string previous;
    int count = 0;
    for (; !iterator.eof(); iterator.move(1), ++count) {
        char name[17] = {};
        std::uint32_t size = 0;
        if (!iterator.getName(name) || !iterator.getSize(&size) || !(previous < name)) return -1;
        previous = name;
        std::this_thread::yield();  // let the others queue up at the lock
    }
    return count;
}

// Whether the walker holds the iterator's lock now, and whether it is done.
struct Walk {
    std::atomic<bool> inside{false};
    std::atomic<bool> done{false};

    // Until the walker holds its lock again (or has finished).
    void waitUntilInside() const {
        while (!inside && !done) std::this_thread::yield();
    }
};

// Walks the whole index twice under each hold of the iterator's lock: the
// second pass finds the records of the first, in ascending order of names,
// although a commit is under way meanwhile.
bool walksUnderLock(Archive& archive, Walk& walk, int rounds) {
    IndexIterator* raw = nullptr;
    if (!archive.createIndexIterator(&raw)) {
        return false;
    }
    Held<IndexIterator> iterator(raw);
    bool held = true;
    for (int round = 0; round < rounds && held; ++round) {
        iterator->lock();
        walk.inside = true;
        const int first = countInOrder(*iterator);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));  // the commit's chance
        const int second = countInOrder(*iterator);
        walk.inside = false;
        iterator->unlock();
        held = first >= 0 && second == first;
    }
    walk.done = true;
    return held;
}

TEST_F(EntryConcurrencyTest, ReadersGetTheirOwnBytesWhileAWriterCommitsAndAnIteratorWalks) {
    constexpr int readers = 4;
    constexpr int commits = 10;
    ArchiveBuilder builder;
    std::vector<std::string> data;
    for (int i = 0; i < readers; ++i) {
        data.push_back(patternBytes(200000 + 1000 * i, i));
        builder.add(nameOf("read", i).c_str(), 1, 0, data.back());
    }
    builder.writeTo(path());
    Held<Archive> archive = open(OpenMode::openEdit2, path());
    ASSERT_TRUE(archive);

    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < readers; ++i) {
        threads.emplace_back([&, i] {
            if (!readsBackRepeatedly(*archive, nameOf("read", i), data[i])) ++failures;
        });
    }
    Walk walk;
    threads.emplace_back([&] {
        for (int i = 0; i < commits; ++i) {
            walk.waitUntilInside();  // each commit comes while the index is walked
            if (!writeEntry(*archive, 1, nameOf("new", i).c_str(), 0,
                            patternBytes(100000, 100 + i)))
                ++failures;
        }
    });
    threads.emplace_back([&] {
        if (!walksUnderLock(*archive, walk, 2 * commits)) ++failures;  // a round for each commit
    });
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures, 0);
    EXPECT_TRUE(archive->flush());
    archive.reset();

    archive = open(OpenMode::openRead, path());
    ASSERT_TRUE(archive);
    for (int i = 0; i < readers; ++i) {
        EXPECT_TRUE(readEntry(*archive, 1, nameOf("read", i).c_str()) == data[i]) << i;
    }
    for (int i = 0; i < commits; ++i) {
        EXPECT_TRUE(readEntry(*archive, 1, nameOf("new", i).c_str()) ==
                    patternBytes(100000, 100 + i))
            << i;
    }
}

TEST_F(EntryConcurrencyTest, TwoThreadsCommittingToOneArchiveNeverShareBytes) {
    constexpr int rounds = 20;
    constexpr int perThread = 8;
    // Lengths vary but are at least 1, so no two entries can share an offset and the sort below is
    // unambiguous. Thread 0 starts with 1 byte, thread 1 with 1 + 37 * 9973 % 150000 = 69002. The
    // seeds of the two threads do not overlap either.
    const auto dataOf = [](int thread, int i) {
        return patternBytes(1 + static_cast<std::size_t>((thread * 37 + i) * 9973 % 150000),
                            static_cast<std::uint32_t>(thread * 100 + i));
    };
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE(round);
        Held<Archive> archive = open(OpenMode::createEdit, path());
        ASSERT_TRUE(archive);
        std::atomic<int> failures{0};
        const auto commitAll = [&](int thread) {
            for (int i = 0; i < perThread; ++i) {
                // Each thread has names of its own, so no commit replaces another's record and 16
                // records must remain.
                const std::string name = nameOf(thread == 0 ? "left" : "right", i);
                if (!writeEntry(*archive, 1, name.c_str(), 0, dataOf(thread, i))) ++failures;
            }
        };
        std::thread left(commitAll, 0);
        std::thread right(commitAll, 1);
        left.join();
        right.join();
        EXPECT_EQ(failures, 0);
        EXPECT_TRUE(archive->flush());
        archive.reset();

        // Read after the close, from the bytes on disk, to check the offsets themselves and not
        // what the archive reports.
        std::vector<IndexRecord> records = decodeIndex(readFileBytes(path()));
        ASSERT_EQ(records.size(), 2u * perThread);
        std::sort(records.begin(), records.end(),
                  [](const auto& a, const auto& b) { return a.dataOffset < b.dataOffset; });
        // Data begin behind the 64-byte header. Sorted by offset, each run must start exactly
        // where the one before it ends: a higher offset means a gap, a lower one means shared
        // bytes.
        std::uint64_t end = 64;
        for (const IndexRecord& record : records) {
            EXPECT_EQ(record.dataOffset, end) << "runs back to back, none over another";
            end = record.dataOffset + record.size;
        }
        // An edit open also refuses overlapping runs.
        archive = open(OpenMode::openEdit2, path());
        ASSERT_TRUE(archive);
        for (int thread = 0; thread < 2; ++thread) {
            for (int i = 0; i < perThread; ++i) {
                const std::string name = nameOf(thread == 0 ? "left" : "right", i);
                EXPECT_TRUE(readEntry(*archive, 1, name.c_str()) == dataOf(thread, i)) << name;
            }
        }
    }
}

}  // namespace
}  // namespace tl2::test
