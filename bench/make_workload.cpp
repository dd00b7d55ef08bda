// Writes one merge workload of the benchmark into a folder: installed.arc,
// patch.arc and expected.arc (what merging the patch into the installed
// archive must give, byte for byte), and floor.txt with the byte counts that
// any merge and compaction must move. Everything follows from the workload's
// name and the seed.
//
//   make_workload w1|w2|w3 SEED FOLDER
#include <tl2/raw_access.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <numeric>
#include <set>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace {

using tl2::IndexRecord;

// Sizes are in bytes. replaced must be at least 1 and at most installedEntries: replacedPlaces
// divides by it, and makeWorkload takes the first replaced place.
struct Workload {
    std::uint32_t installedEntries;
    std::uint32_t replaced;
    std::uint32_t added;
    std::uint32_t smallest;
    std::uint32_t largest;
    bool logUniformSizes;       // many small entries, few large ones
    bool replacedSpreadEvenly;  // else at random
};

Workload workloadNamed(const std::string& name) {
    if (name == "w1") return {2000, 200, 20, 64 << 10, 2 << 20, true, true};
    if (name == "w2") return {200000, 25000, 25000, 200, 4096, false, false};
    if (name == "w3") return {1000000, 100000, 100000, 100, 1024, false, false};
    throw std::invalid_argument("unknown workload " + name);
}

// splitmix64: fast, and every seed gives its own incompressible stream.
class Random {
public:
    explicit Random(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // bound must not be zero. The result lies in 0 to bound - 1.
    std::uint64_t below(std::uint64_t bound) { return next() % bound; }
    // Keeps the top 53 bits, as many as a double holds exactly, and divides by 2^53, so the result
    // can be 0 but never reaches 1.
    double unit() { return static_cast<double>(next() >> 11) / 9007199254740992.0; }

private:
    std::uint64_t state_;
};

// The data are kept only as a seed and generated again on each write, so an entry written to two
// archives has the same bytes in both without being held in memory.
struct Entry {
    IndexRecord record;
    std::uint64_t dataSeed = 0;
};

const std::uint32_t types[] = {1, 2, 3, 256, 0x20584554};
const std::uint32_t languages[] = {0, 0x0407, 0x0409, 0x040C, 0x0C07};

// Names have 6 to 16 characters. The order of the draws (length, letters, type, language) is part
// of the output: changing it changes every archive made from a given seed.
IndexRecord randomKey(Random& random) {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789_";
    const std::uint64_t length = 6 + random.below(11);
    std::string name;
    for (std::uint64_t i = 0; i < length; ++i) {
        name += letters[random.below(sizeof letters - 1)];
    }
    IndexRecord record;
    record.name = tl2::toTextField(name.c_str());
    record.type = types[random.below(std::size(types))];
    record.languageKey = tl2::toLanguageKey(languages[random.below(std::size(languages))]);
    return record;
}

using Key = std::tuple<tl2::TextField, std::uint32_t, std::uint32_t>;
Key keyOf(const IndexRecord& r) {
    return {r.name, r.type, r.languageKey};
}

// Shares the caller's generator, so what an entry gets depends on all draws made before it. Both
// references must outlive the maker.
class EntryMaker {
public:
    EntryMaker(const Workload& workload, Random& random) : workload_(workload), random_(random) {}

    // Keeps the key but draws a new size, timestamp and data seed. The key is not entered in
    // used_, which lets a patch entry repeat an installed one's key. Any dataOffset copied along
    // is stale until addData sets it.
    Entry make(const IndexRecord& key) {
        Entry entry;
        entry.record = key;
        entry.record.size = size();
        entry.record.timestamp = 0x01D0000000000000ull + random_.below(1ull << 52);
        entry.dataSeed = random_.next();
        return entry;
    }

    // Draws again until the key is unused, so no two entries made here share one.
    Entry makeNew() {
        for (;;) {
            const IndexRecord key = randomKey(random_);
            if (used_.insert(keyOf(key)).second) return make(key);
        }
    }

private:
    std::uint32_t size() {
        const double low = workload_.smallest;
        const double high = workload_.largest;
        if (workload_.logUniformSizes) {
            // Equal ratios are equally likely. For w1, high / low is 32, so a draw of 0.5 gives
            // 65536 * sqrt(32), about 370,000 bytes, where the even spread below would give
            // 1,081,344.
            return static_cast<std::uint32_t>(low * std::pow(high / low, random_.unit()));
        }
        return static_cast<std::uint32_t>(low + (high - low) * random_.unit());
    }

    const Workload& workload_;
    Random& random_;
    std::set<Key> used_;
};

// Calls must come in the order constructor, addData for each entry, then finish once.
class ArchiveOut {
public:
    explicit ArchiveOut(const std::string& path) : out_(path, std::ios::binary) {
        if (!out_) throw std::runtime_error("cannot write " + path);
        // Leaves room for the header, which can be written only once the end of the data is known.
        out_.seekp(tl2::headerSize);
    }

    // Appends the entry's data and records where it went.
    void addData(Entry& entry) {
        entry.record.dataOffset = offset_;
        Random bytes(entry.dataSeed);
        // Rounded up to whole 8-byte words: a size of 100 fills 104 bytes, of which the write
        // below takes 100.
        std::vector<char> buffer((entry.record.size + 7) / 8 * 8);
        for (std::size_t i = 0; i < buffer.size(); i += 8) {
            const std::uint64_t word = bytes.next();
            std::memcpy(buffer.data() + i, &word, 8);
        }
        out_.write(buffer.data(), entry.record.size);
        offset_ += entry.record.size;
    }

    // Sorts the records into index order and writes index and header.
    void finish(std::vector<IndexRecord> records, tl2::ArchiveHeader header) {
        // Only the records are sorted; the data stay in the order of the addData calls.
        std::sort(records.begin(), records.end(), [](const auto& a, const auto& b) {
            return tl2::compareRecords(a, b, tl2::LanguageMaskExact) < 0;
        });
        for (const IndexRecord& record : records) {
            unsigned char bytes[tl2::recordSize];
            tl2::encodeRecord(record, bytes);
            out_.write(reinterpret_cast<const char*>(bytes), sizeof bytes);
        }
        // Writing the index did not advance offset_, so it still marks the end of the data, where
        // the index begins.
        header.indexOffset = offset_;
        const tl2::HeaderBytes bytes = tl2::encodeHeader(header);
        out_.seekp(0);
        out_.write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        // A stream stays failed after an error, so this one test also catches failures of the
        // earlier writes.
        if (!out_.flush()) throw std::runtime_error("write failed");
    }

private:
    std::ofstream out_;
    std::uint64_t offset_ = tl2::headerSize;
};

std::vector<IndexRecord> recordsOf(const std::vector<Entry>& entries) {
    std::vector<IndexRecord> records;
    for (const Entry& entry : entries) records.push_back(entry.record);
    return records;
}

// Which installed entries (by place in the file) the patch replaces.
std::vector<std::uint32_t> replacedPlaces(const Workload& workload, Random& random) {
    std::vector<std::uint32_t> places;
    if (workload.replacedSpreadEvenly) {
        // The first among the first entries, so that nearly all data move.
        const std::uint32_t step = workload.installedEntries / workload.replaced;
        // One place from each block of step entries. For w1, step is 10, so i = 3 gives a place
        // from 30 to 34. The offset stays below step, which keeps the places distinct and
        // ascending.
        for (std::uint32_t i = 0; i < workload.replaced; ++i) {
            places.push_back(i * step +
                             static_cast<std::uint32_t>(random.below(std::min(step, 5u))));
        }
        return places;
    }
    std::vector<std::uint32_t> all(workload.installedEntries);
    std::iota(all.begin(), all.end(), 0u);
    // A shuffle that stops after the first replaced slots. Each swap draws only from slots not yet
    // settled, so no place comes up twice.
    for (std::uint32_t i = 0; i < workload.replaced; ++i) {
        std::swap(all[i], all[i + random.below(all.size() - i)]);
    }
    places.assign(all.begin(), all.begin() + workload.replaced);
    std::sort(places.begin(), places.end());
    return places;
}

void makeWorkload(const Workload& workload, std::uint64_t seed, const std::string& folder) {
    Random random(seed);
    EntryMaker maker(workload, random);
    tl2::ArchiveHeader header = tl2::newArchiveHeader(0x01D9000000000000ull + seed);
    header.revision = 7;
    header.applicationID = tl2::toTextField("bench");

    std::vector<Entry> installed;
    for (std::uint32_t i = 0; i < workload.installedEntries; ++i)
        installed.push_back(maker.makeNew());
    const std::vector<std::uint32_t> replaced = replacedPlaces(workload, random);
    std::vector<Entry> patch;
    // Passing the installed record keeps its key, which is what makes the patch entry a
    // replacement.
    for (const std::uint32_t place : replaced) patch.push_back(maker.make(installed[place].record));
    for (std::uint32_t i = 0; i < workload.added; ++i) patch.push_back(maker.makeNew());
    // The merge walks the patch in index order and appends in that order.
    std::sort(patch.begin(), patch.end(), [](const Entry& a, const Entry& b) {
        return tl2::compareRecords(a.record, b.record, tl2::LanguageMaskExact) < 0;
    });

    ArchiveOut installedOut(folder + "/installed.arc");
    for (Entry& entry : installed) installedOut.addData(entry);
    // The records are copied out after the addData calls because those fill in the offsets.
    installedOut.finish(recordsOf(installed), header);

    tl2::ArchiveHeader patchHeader = header;
    patchHeader.revision = header.revision + 1;
    ArchiveOut patchOut(folder + "/patch.arc");
    for (Entry& entry : patch) patchOut.addData(entry);
    patchOut.finish(recordsOf(patch), patchHeader);

    // The installed data that stay, in file order, then the patch's.
    std::vector<bool> gone(installed.size(), false);
    for (const std::uint32_t place : replaced) gone[place] = true;
    std::vector<Entry> merged;
    std::uint64_t liveBehindFirstGap = 0;
    for (std::size_t place = 0; place < installed.size(); ++place) {
        if (gone[place]) continue;
        merged.push_back(installed[place]);
        // replaced is ascending, so its front is the first gap. With places 3 and 14 replaced,
        // entries 0 to 2 keep their offsets and are not counted; 4 to 13 and those from 15 on are.
        if (place > replaced.front()) liveBehindFirstGap += installed[place].record.size;
    }
    std::uint64_t patchBytes = 0;
    for (const Entry& entry : patch) {
        merged.push_back(entry);
        patchBytes += entry.record.size;
    }
    // The expected header is the installed one with the patch's revision, 8 instead of 7.
    header.revision = patchHeader.revision;
    ArchiveOut expectedOut(folder + "/expected.arc");
    // Overwrites the offsets from the earlier archives with those in the merged one; the seeds
    // bring back the same bytes.
    for (Entry& entry : merged) expectedOut.addData(entry);
    expectedOut.finish(recordsOf(merged), header);

    std::ofstream(folder + "/floor.txt") << patchBytes << " " << liveBehindFirstGap << "\n";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: make_workload w1|w2|w3 SEED FOLDER\n");
        return 2;
    }
    try {
        // An unknown workload name or a seed without digits throws before any file is opened, and
        // ends in exit code 1 like a failed write.
        makeWorkload(workloadNamed(argv[1]), std::stoull(argv[2]), argv[3]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_workload: %s\n", e.what());
        return 1;
    }
    return 0;
}
