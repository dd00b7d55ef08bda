// The archive's index against a plain reference model: one sorted array into
// which every commit inserts its record at once. Random sequences of commits,
// replacements, deletes, lookups, walks (also under the iterator's lock while
// the same thread commits) and flushes run on both, and after every step the
// archive must show exactly what the model holds: the walk, the record a
// lookup finds, and after a flush the header and index bytes in the file
// (closed and opened again to read it).
#include <gtest/gtest.h>
#include <tl2/new_entry.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "archive_api_fixture.h"
#include "archive_builder.h"
#include "entry_streams.h"
#include "format/format.h"

namespace tl2::test {
namespace {

// Few names, types and languages, so that keys recur, sublanguages share a
// primary language and coarse lookups have several candidates.
const char* const names[] = {"a", "ab", "b", "tex", "texture_long_16b"};
const std::uint32_t types[] = {1, 2, 256};
const std::uint32_t languages[] = {0, 0x0407, 0x0807, 0x0C07, 0x0409};
constexpr std::uint32_t systemLanguage = 0x0C07;  // German, Austria: never exact for 0x0407

struct ModelEntry {
    IndexRecord record;
    std::string data;
};

struct Precedes {
    bool operator()(const IndexRecord& a, const IndexRecord& b) const {
        return compareRecords(a, b, LanguageMaskExact) < 0;
    }
};

class ReferenceIndex {
public:
    void commit(const IndexRecord& key, const std::string& data, std::uint64_t timestamp) {
        const auto place = std::lower_bound(
            entries_.begin(), entries_.end(), key, [](const ModelEntry& e, const IndexRecord& k) {
                return compareRecords(e.record, k, LanguageMaskExact) < 0;
            });
        ModelEntry* entry = nullptr;
        if (place != entries_.end() && compareRecords(place->record, key, LanguageMaskExact) == 0) {
            entry = &*place;
        } else {
            entry = &*entries_.insert(place, ModelEntry{key, {}});
        }
        entry->record.dataOffset = end_;
        entry->record.size = static_cast<std::uint32_t>(data.size());
        entry->record.timestamp = timestamp;
        entry->data = data;
        end_ += data.size();
    }

    // The same as committing each in turn, in one pass: for bursts too long
    // to insert record by record.
    void commitAll(const std::vector<ModelEntry>& burst) {
        std::map<IndexRecord, ModelEntry, Precedes> byKey;
        for (ModelEntry& entry : entries_) byKey.emplace(entry.record, std::move(entry));
        for (const ModelEntry& committed : burst) {
            ModelEntry& entry =
                byKey.try_emplace(committed.record, ModelEntry{committed.record, {}}).first->second;
            entry.record.dataOffset = end_;
            entry.record.size = static_cast<std::uint32_t>(committed.data.size());
            entry.record.timestamp = committed.record.timestamp;
            entry.data = committed.data;
            end_ += committed.data.size();
        }
        entries_.clear();
        for (auto& [key, entry] : byKey) entries_.push_back(std::move(entry));
    }

    void remove(const IndexRecord& key) {
        std::erase_if(entries_, [&](const ModelEntry& e) {
            return compareRecords(e.record, key, LanguageMaskExact) == 0;
        });
    }

    // The entry openEntry finds: the system's language, then its primary
    // language, then any; each the first match of a bisection.
    const ModelEntry* lookup(std::uint32_t type, const char* name) const {
        IndexRecord probe = makeRecord(name, type, systemLanguage);
        for (const std::uint32_t mask : {LanguageMaskExact, LanguageMaskPrimary, LanguageMaskAny}) {
            if (const ModelEntry* found = bisect(probe, mask)) {
                return found;
            }
        }
        return nullptr;
    }

    const std::vector<ModelEntry>& entries() const { return entries_; }
    std::uint64_t indexOffset() const { return end_; }

private:
    const ModelEntry* bisect(const IndexRecord& probe, std::uint32_t mask) const {
        std::size_t low = 0;
        std::size_t high = entries_.size();
        while (low != high) {
            const std::size_t middle = low + (high - low) / 2;
            const std::int32_t order = compareRecords(probe, entries_[middle].record, mask);
            if (order == 0) {
                return &entries_[middle];
            }
            if (order < 0) {
                high = middle;
            } else {
                low = middle + 1;
            }
        }
        return nullptr;
    }

    std::vector<ModelEntry> entries_;  // sorted, unique under the exact mask
    std::uint64_t end_ = headerSize;
};

// What a walk shows of one record.
struct Seen {
    std::string name;
    std::uint32_t type = 0;
    std::uint32_t language = 0;
    std::uint32_t size = 0;
    std::uint64_t timestamp = 0;
    friend bool operator==(const Seen&, const Seen&) = default;
};

std::ostream& operator<<(std::ostream& out, const Seen& seen) {
    return out << seen.name << "/" << seen.type << "/" << seen.language << " size " << seen.size
               << " at " << seen.timestamp;
}

Seen seenOf(const IndexRecord& record) {
    return {fromTextField(record.name), record.type, fromLanguageKey(record.languageKey),
            record.size, record.timestamp};
}

bool readCurrent(IndexIterator& iterator, Seen& seen) {
    char name[17] = {};
    const bool read = iterator.getName(name) && iterator.getType(&seen.type) &&
                      iterator.getLanguage(&seen.language) && iterator.getSize(&seen.size) &&
                      iterator.getTimestamp(&seen.timestamp);
    seen.name = name;
    return read;
}

class IndexDifferentialTest : public ArchiveApiTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(system->setLanguage(systemLanguage));
        archive = open(OpenMode::createEdit2, path());
        ASSERT_TRUE(archive);
    }

    IndexRecord randomKey() { return makeRecord(pick(names), pick(types), pick(languages)); }

    template <class T, std::size_t n>
    const T& pick(const T (&choices)[n]) {
        return choices[std::uniform_int_distribution<std::size_t>(0, n - 1)(random)];
    }

    int below(int bound) { return std::uniform_int_distribution<int>(0, bound - 1)(random); }

    void commitRandomEntry() {
        const IndexRecord key = randomKey();
        const std::string data = patternBytes(below(40), static_cast<std::uint32_t>(++step));
        const std::uint64_t timestamp = 1000 + step;
        commitToArchive(key, data, timestamp);
        model.commit(key, data, timestamp);
    }

    void commitToArchive(const IndexRecord& key, const std::string& data, std::uint64_t timestamp) {
        EntryWriter* writer = nullptr;
        ASSERT_TRUE(archive->createEntry(key.type, fromTextField(key.name).c_str(), 0,
                                         fromLanguageKey(key.languageKey), &writer));
        NewEntry entry(writer);
        std::uint32_t written = 0;
        ASSERT_TRUE(data.empty() || entry.writer().write(static_cast<std::uint32_t>(data.size()),
                                                         data.data(), &written));
        ASSERT_TRUE(entry.setTimestamp(timestamp));
        ASSERT_TRUE(entry.commit());
    }

    void deleteRandomKey() {
        const IndexRecord key = randomKey();
        ASSERT_TRUE(archive->deleteEntry(key.type, fromTextField(key.name).c_str(),
                                         fromLanguageKey(key.languageKey)));
        model.remove(key);
    }

    void lookUpRandomName() {
        const char* name = pick(names);
        const std::uint32_t type = pick(types);
        const ModelEntry* expected = model.lookup(type, name);
        const std::optional<std::string> found = readEntry(*archive, type, name);
        ASSERT_EQ(found.has_value(), expected != nullptr) << name << "/" << type;
        if (expected != nullptr) {
            EXPECT_EQ(*found, expected->data) << name << "/" << type;
        }
    }

    // An iterator that holds its lock stands at a position while the same
    // thread commits: it sees the new record in its place at once.
    void commitUnderTheIteratorsLock() {
        IndexIterator* raw = nullptr;
        ASSERT_TRUE(archive->createIndexIterator(&raw));
        const Held<IndexIterator> iterator(raw);
        ASSERT_TRUE(iterator->lock());
        const int count = static_cast<int>(model.entries().size());
        const int position = below(count + 1);
        ASSERT_TRUE(iterator->move(position));
        commitRandomEntry();
        const auto& entries = model.entries();
        Seen seen;
        EXPECT_EQ(readCurrent(*iterator, seen), position < std::ssize(entries));
        if (position < std::ssize(entries)) {
            EXPECT_EQ(seen, seenOf(entries[position].record));
        }
        ASSERT_TRUE(iterator->move(static_cast<std::int32_t>(entries.size()) - position));
        EXPECT_TRUE(iterator->eof());
        ASSERT_TRUE(iterator->unlock());
    }

    // Without the explicit flush, the archive's destruction writes the index.
    void flushAndCompareTheFile(bool explicitFlush = true) {
        if (explicitFlush) {
            ASSERT_TRUE(archive->flush());
        }
        // Closed to be read: on Windows an edit open shares the file with no one.
        archive.reset();
        const Bytes file = readFileBytes(path());
        archive = open(OpenMode::openEdit2, path());
        ASSERT_TRUE(archive);
        const ArchiveHeader header = decodeHeader(file.data());
        ASSERT_EQ(header.indexOffset, model.indexOffset());
        ASSERT_EQ(file.size(), header.indexOffset + recordSize * model.entries().size());
        for (std::size_t i = 0; i < model.entries().size(); ++i) {
            const IndexRecord inFile =
                decodeRecord(file.data() + header.indexOffset + i * recordSize);
            const ModelEntry& expected = model.entries()[i];
            ASSERT_EQ(inFile, expected.record) << "record " << i;
            EXPECT_EQ(
                Bytes(file.begin() + static_cast<std::ptrdiff_t>(inFile.dataOffset),
                      file.begin() + static_cast<std::ptrdiff_t>(inFile.dataOffset + inFile.size)),
                Bytes(expected.data.begin(), expected.data.end()))
                << "record " << i;
        }
    }

    void expectTheWalkToMatch() {
        IndexIterator* raw = nullptr;
        ASSERT_TRUE(archive->createIndexIterator(&raw));
        const Held<IndexIterator> iterator(raw);
        std::vector<Seen> walked;
        while (!iterator->eof()) {
            Seen seen;
            ASSERT_TRUE(readCurrent(*iterator, seen));
            walked.push_back(seen);
            ASSERT_TRUE(iterator->move(1));
        }
        std::vector<Seen> expected;
        for (const ModelEntry& entry : model.entries()) {
            expected.push_back(seenOf(entry.record));
        }
        ASSERT_EQ(walked, expected);
    }

    void runSteps(int steps) {
        for (int i = 0; i < steps; ++i) {
            const int choice = below(100);
            SCOPED_TRACE(testing::Message() << "step " << i << " choice " << choice);
            if (choice < 45) {
                commitRandomEntry();
            } else if (choice < 58) {
                deleteRandomKey();
            } else if (choice < 78) {
                lookUpRandomName();
            } else if (choice < 88) {
                commitUnderTheIteratorsLock();
            } else {
                flushAndCompareTheFile();
            }
            if (HasFatalFailure()) {
                return;
            }
            expectTheWalkToMatch();
            if (HasFatalFailure()) {
                return;
            }
        }
        flushAndCompareTheFile();
    }

    Held<Archive> archive;
    ReferenceIndex model;
    std::mt19937 random;
    int step = 0;
};

TEST_F(IndexDifferentialTest, RandomSequencesShowWhatTheReferenceModelHolds) {
    for (const std::uint32_t seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u}) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        random.seed(seed);
        runSteps(300);
        if (HasFatalFailure()) {
            return;
        }
    }
}

// Many commits between two uses of the index: they all join it at once, also
// when the first use is the archive's destruction, and a key committed again
// before that keeps only its last commit.
TEST_F(IndexDifferentialTest, ABurstOfCommitsJoinsTheIndexAsOne) {
    random.seed(99);
    for (const bool explicitFlush : {false, true}) {
        for (int i = 0; i < 200; ++i) {
            commitRandomEntry();
            ASSERT_FALSE(HasFatalFailure());
        }
        flushAndCompareTheFile(explicitFlush);
        expectTheWalkToMatch();
    }
}

// A burst of new keys longer than the index lets wait (16,384 records) joins
// it in batches. Every other commit repeats a key of the index, so that a
// batch joins at the start of such a commit: the record it replaces has
// moved by then, and must be replaced where it stands after the join.
TEST_F(IndexDifferentialTest, ABurstLongerThanABatchGivesTheSameIndex) {
    random.seed(7);
    constexpr int joinedKeys = 1000;
    constexpr int newKeys = 20000;
    const auto entry = [&](const std::string& name, int i) {
        IndexRecord key = makeRecord(name.c_str(), types[i % 3], 0);
        key.timestamp = 1000 + step++;
        return ModelEntry{key, patternBytes(below(8), static_cast<std::uint32_t>(step))};
    };
    const auto joined = [&](int i) { return entry("z" + std::to_string(i), i); };
    std::vector<ModelEntry> burst;
    for (int i = 0; i < joinedKeys; ++i) burst.push_back(joined(i));
    for (int i = 0; i < newKeys; ++i) {
        burst.push_back(entry("a" + std::to_string(i), i));  // before every joined key
        burst.push_back(joined(i % joinedKeys));
    }
    for (std::size_t i = 0; i < burst.size(); ++i) {
        if (i == joinedKeys) flushAndCompareTheFile();  // the first keys join the index
        commitToArchive(burst[i].record, burst[i].data, burst[i].record.timestamp);
        ASSERT_FALSE(HasFatalFailure());
        if (i < joinedKeys) model.commit(burst[i].record, burst[i].data, burst[i].record.timestamp);
    }
    model.commitAll(std::vector(burst.begin() + joinedKeys, burst.end()));
    expectTheWalkToMatch();
    flushAndCompareTheFile();
}

}  // namespace
}  // namespace tl2::test
