// Many threads on one archive opened for editing, all at once: readers,
// iterators under their lock, commits of new entries, replacements of one
// entry, flushes, and header setters and getters; between rounds a compaction
// on a thread of its own (it must run alone). Each thread checks what it sees;
// afterwards the file holds exactly what was committed. Under the thread
// sanitizer this is the program that shows unguarded shared state.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "archive_api_fixture.h"
#include "archive_builder.h"
#include "entry_streams.h"

namespace tl2::test {
namespace {

constexpr int rounds = 3;
constexpr int steps = 12;  // per thread and round
constexpr int readers = 2;
constexpr int keptEntries = 4;

std::string keptName(int i) {
    return "kept" + std::to_string(i);
}

std::string keptData(int i) {
    return patternBytes(30000 + 1000 * static_cast<std::size_t>(i), static_cast<std::uint32_t>(i));
}

std::string newName(int round, int step) {
    return "new" + std::to_string(round) + "_" + std::to_string(step);
}

std::string newData(int round, int step) {
    return patternBytes(5000 + 300 * static_cast<std::size_t>(step),
                        static_cast<std::uint32_t>(1000 + round * 100 + step));
}

// Every version of the replaced entry has a size of its own, so that a
// reader can tell which one it got and check its bytes.
constexpr std::size_t versionBase = 2000;

std::string versionData(int version) {
    return patternBytes(versionBase + static_cast<std::size_t>(version),
                        static_cast<std::uint32_t>(50000 + version));
}

bool readsKeptEntries(Archive& archive, int seed) {
    for (int step = 0; step < steps; ++step) {
        const int i = (seed + step) % keptEntries;
        if (readEntry(archive, 1, keptName(i).c_str()) != keptData(i)) return false;
        const std::optional<std::string> swapped = readEntry(archive, 1, "swapped");
        if (!swapped || swapped->size() < versionBase ||
            *swapped != versionData(static_cast<int>(swapped->size() - versionBase))) {
            return false;
        }
    }
    return true;
}

// Walks the whole index under the iterator's lock: ascending names, and the
// kept entries with their sizes.
bool walksUnderLock(Archive& archive) {
    IndexIterator* raw = nullptr;
    if (!archive.createIndexIterator(&raw)) return false;
    Held<IndexIterator> iterator(raw);
    for (int step = 0; step < steps; ++step) {
        iterator->lock();
        iterator->move(std::numeric_limits<std::int32_t>::min());
        std::string previous;
        int kept = 0;
        bool sound = true;
        for (; !iterator->eof() && sound; iterator->move(1)) {
            char name[17] = {};
            std::uint32_t size = 0;
            sound = iterator->getName(name) && iterator->getSize(&size) && previous < name;
            previous = name;
            if (sound && std::strncmp(name, "kept", 4) == 0) {
                ++kept;
                sound = size == keptData(name[4] - '0').size();
            }
        }
        iterator->unlock();
        if (!sound || kept != keptEntries) return false;
    }
    return true;
}

bool commitsNewEntries(Archive& archive, int round) {
    for (int step = 0; step < steps; ++step) {
        if (!writeEntry(archive, 1, newName(round, step).c_str(), 0, newData(round, step), 4096)) {
            return false;
        }
    }
    return true;
}

bool replacesOneEntry(Archive& archive, int round, std::atomic<int>& lastVersion) {
    for (int step = 1; step <= steps; ++step) {
        const int version = round * steps + step;
        if (!writeEntry(archive, 1, "swapped", 0, versionData(version))) return false;
        lastVersion = version;
    }
    return true;
}

bool flushesRepeatedly(Archive& archive) {
    for (int step = 0; step < steps; ++step) {
        if (!archive.flush()) return false;
        std::this_thread::yield();
    }
    return true;
}

// Sets and reads back the header fields; another thread's commit moves the
// header's index offset meanwhile.
bool setsHeaderFields(Archive& archive, int round, std::uint32_t* lastRevision) {
    for (int step = 0; step < steps; ++step) {
        const auto revision = static_cast<std::uint32_t>(round * steps + step);
        std::uint32_t revisionRead = 0;
        std::uint32_t flags = 0;
        char applicationID[16] = {};
        if (!archive.setRevision(revision) || !archive.setBaseRevision(revision / 2) ||
            !archive.setFlags(revision ^ 0x55) || !archive.setApplicationID("stress") ||
            !archive.getRevision(&revisionRead) || !archive.getFlags(&flags) ||
            !archive.getApplicationID(applicationID)) {
            return false;
        }
        // This thread alone sets them.
        if (revisionRead != revision || flags != (revision ^ 0x55) ||
            std::strncmp(applicationID, "stress", 16) != 0) {
            return false;
        }
        *lastRevision = revision;
    }
    return true;
}

class ArchiveStressTest : public ArchiveApiTest {};

TEST_F(ArchiveStressTest, ManyThreadsOnOneArchiveLeaveExactlyWhatWasCommitted) {
    ArchiveBuilder builder;
    for (int i = 0; i < keptEntries; ++i) builder.add(keptName(i).c_str(), 1, 0, keptData(i));
    builder.add("swapped", 1, 0, versionData(0));
    builder.writeTo(path());
    Held<Archive> archive = open(OpenMode::openEdit2, path());
    ASSERT_TRUE(archive);

    std::atomic<int> lastVersion{0};
    std::uint32_t lastRevision = 0;
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        struct Job {
            const char* what;
            std::function<bool()> run;
            bool passed = false;
        };
        std::vector<Job> jobs;
        for (int i = 0; i < readers; ++i) {
            jobs.push_back({"reader", [&, i] { return readsKeptEntries(*archive, i); }});
        }
        jobs.push_back({"iterator", [&] { return walksUnderLock(*archive); }});
        jobs.push_back({"commits", [&] { return commitsNewEntries(*archive, round); }});
        jobs.push_back(
            {"replacements", [&] { return replacesOneEntry(*archive, round, lastVersion); }});
        jobs.push_back({"flushes", [&] { return flushesRepeatedly(*archive); }});
        jobs.push_back(
            {"header fields", [&] { return setsHeaderFields(*archive, round, &lastRevision); }});
        std::vector<std::thread> threads;
        for (Job& job : jobs) threads.emplace_back([&job] { job.passed = job.run(); });
        for (std::thread& thread : threads) thread.join();
        for (const Job& job : jobs) EXPECT_TRUE(job.passed) << job.what;

        bool compacted = false;
        const CompressCallback quiet = [](std::int32_t, std::int32_t, const char*, void*) {};
        std::thread compaction([&] { compacted = archive->compress(quiet, nullptr); });
        compaction.join();
        EXPECT_TRUE(compacted);
    }
    ASSERT_TRUE(archive->flush());
    archive.reset();

    archive = open(OpenMode::openRead, path());
    ASSERT_TRUE(archive);
    for (int i = 0; i < keptEntries; ++i) {
        EXPECT_TRUE(readEntry(*archive, 1, keptName(i).c_str()) == keptData(i)) << keptName(i);
    }
    for (int round = 0; round < rounds; ++round) {
        for (int step = 0; step < steps; ++step) {
            EXPECT_TRUE(readEntry(*archive, 1, newName(round, step).c_str()) ==
                        newData(round, step))
                << newName(round, step);
        }
    }
    EXPECT_TRUE(readEntry(*archive, 1, "swapped") == versionData(lastVersion));
    std::uint32_t revision = 0;
    EXPECT_TRUE(archive->getRevision(&revision));
    EXPECT_EQ(revision, lastRevision);
}

}  // namespace
}  // namespace tl2::test
