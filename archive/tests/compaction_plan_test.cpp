// The compaction's plan, run on a file held in memory: whatever the layout,
// the data end up packed in file order behind the header, and a run cut at
// any write, or between a window's last move and its mark, and redone from
// the first window not marked done (from its saved copy, where it has one)
// ends with the same bytes, as recovery relies on.
#include "compaction/compaction_plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <random>
#include <stdexcept>
#include <utility>
#include <vector>

namespace tl2::test {
namespace {

using Bytes = std::vector<unsigned char>;

// Records of random sizes (empty ones included) behind gaps of the given
// sizes, in a shuffled index order.
std::vector<IndexRecord> layoutWithGaps(const std::vector<std::uint64_t>& gaps,
                                        std::uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<IndexRecord> records;
    std::uint64_t offset = headerSize;
    for (const std::uint64_t gap : gaps) {
        offset += gap;
        for (auto i = static_cast<int>(random() % 6); i >= 0; --i) {
            IndexRecord record;
            record.name[0] = static_cast<char>('a' + records.size() % 26);
            record.type = static_cast<std::uint32_t>(records.size());
            record.size = random() % 4 == 0 ? 0 : static_cast<std::uint32_t>(random() % 3000000);
            record.dataOffset = offset;
            offset += record.size;
            records.push_back(record);
        }
    }
    std::shuffle(records.begin(), records.end(), random);
    return records;
}

// The bytes of a record: a slice of one random pattern that starts further
// on for each type, so that no two records hold the same bytes.
const unsigned char* recordBytes(const IndexRecord& record) {
    constexpr std::size_t stride = 4099;
    constexpr std::size_t types = 64;
    static const Bytes pattern = [] {
        std::mt19937 random(7);
        Bytes bytes((4u << 20) + types * stride);
        for (unsigned char& byte : bytes) byte = static_cast<unsigned char>(random());
        return bytes;
    }();
    if (record.type >= types || record.size > pattern.size() - types * stride) {
        throw std::length_error("a record beyond the pattern");
    }
    return pattern.data() + record.type * stride;
}

// A file with each record's bytes at its offset, the header and the gaps
// filled with bytes no record holds at their places.
Bytes fileOf(const std::vector<IndexRecord>& records) {
    std::uint64_t end = headerSize;
    for (const IndexRecord& record : records) end = std::max(end, record.dataOffset + record.size);
    Bytes file(end, 0xEE);
    for (const IndexRecord& record : records) {
        std::copy_n(recordBytes(record), record.size,
                    file.begin() + static_cast<std::ptrdiff_t>(record.dataOffset));
    }
    return file;
}

// What the packed file must begin with: the header, then each record's
// bytes in file order.
Bytes packedFile(const std::vector<IndexRecord>& records, const CompactionPlan& plan) {
    Bytes packed(headerSize, 0xEE);
    for (const std::int32_t position : plan.order) {
        const IndexRecord& record = records[position];
        packed.insert(packed.end(), recordBytes(record), recordBytes(record) + record.size);
    }
    return packed;
}

// A file in memory that a crash can cut: after the writes it is allowed,
// the next one puts half its bytes and fails, and so does every later one,
// until it is mended.
class MemoryFile final : public platform::File {
public:
    // Holds bytes again, uncut: where it held them last, only what the
    // writes since changed goes back.
    void restore(const Bytes& bytes) {
        if (restoredFrom_ == &bytes && bytes_.size() == bytes.size()) {
            dirtyEnd_ = std::max(dirtyBegin_, dirtyEnd_);
            std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(dirtyBegin_),
                      bytes.begin() + static_cast<std::ptrdiff_t>(dirtyEnd_),
                      bytes_.begin() + static_cast<std::ptrdiff_t>(dirtyBegin_));
        } else {
            bytes_.assign(bytes.begin(), bytes.end());
        }
        restoredFrom_ = &bytes;
        dirtyBegin_ = bytes.size();
        dirtyEnd_ = 0;
        writesLeft_.reset();
        writes_ = 0;
        torn_ = false;
    }
    void cutAfter(std::size_t writes) { writesLeft_ = writes; }
    void mend() { writesLeft_.reset(); }
    std::size_t writes() const { return writes_; }
    // The bytes up to end, as far as the file holds them.
    Bytes bytesUpTo(std::uint64_t end) const {
        return Bytes(bytes_.begin(),
                     bytes_.begin() +
                         static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(end, bytes_.size())));
    }

    bool close() override { return true; }
    bool readAt(std::uint64_t offset, void* buffer, std::uint32_t count,
                std::uint32_t* got) override {
        *got = offset >= bytes_.size() ? 0
                                       : static_cast<std::uint32_t>(std::min<std::uint64_t>(
                                             count, bytes_.size() - offset));
        std::memcpy(buffer, bytes_.data() + std::min<std::uint64_t>(offset, bytes_.size()), *got);
        return true;
    }
    bool writeAt(std::uint64_t offset, const void* buffer, std::uint32_t count,
                 std::uint32_t* put) override {
        *put = 0;
        if (writesLeft_ && *writesLeft_ == 0) {
            if (!torn_) put_(offset, buffer, count / 2);
            torn_ = true;
            return false;
        }
        if (writesLeft_) --*writesLeft_;
        ++writes_;
        put_(offset, buffer, count);
        *put = count;
        return true;
    }
    bool size(std::uint64_t* size) override {
        *size = bytes_.size();
        return true;
    }
    bool identity(platform::FileIdentity* identity) override {
        *identity = {};
        return true;
    }
    bool setEndOfFile(std::uint64_t size) override {
        bytes_.resize(size);
        restoredFrom_ = nullptr;  // the next restore puts back every byte
        return true;
    }
    bool lockRange(std::uint64_t, std::uint64_t) override { return true; }
    bool unlockRange(std::uint64_t, std::uint64_t) override { return true; }
    bool sync() override { return true; }

private:
    void put_(std::uint64_t offset, const void* buffer, std::uint32_t count) {
        if (bytes_.size() < offset + count) bytes_.resize(offset + count);
        dirtyBegin_ = std::min<std::uint64_t>(dirtyBegin_, offset);
        dirtyEnd_ = std::max<std::uint64_t>(dirtyEnd_, offset + count);
        std::memcpy(bytes_.data() + offset, buffer, count);
    }

    Bytes bytes_;
    const Bytes* restoredFrom_ = nullptr;
    std::uint64_t dirtyBegin_ = 0;  // what the writes since the restore touched
    std::uint64_t dirtyEnd_ = 0;
    std::optional<std::size_t> writesLeft_;
    std::size_t writes_ = 0;
    bool torn_ = false;
};

// What recovery learns of a run: which windows were marked done, and the
// copy saved of the last window that went through one. A run can also be
// stopped after a window's moves, before its mark.
class RecordedSteps final : public CompactionWindowHooks {
public:
    explicit RecordedSteps(std::optional<std::size_t> stopBeforeMarking = std::nullopt)
        : stopBeforeMarking_(stopBeforeMarking) {}

    bool windowCopied(std::size_t window, std::span<const unsigned char> sources) override {
        saved_ = window;
        copy_.assign(sources.begin(), sources.end());
        return true;
    }
    bool windowMoving(std::size_t) override { return true; }
    bool windowDone(std::size_t window) override {
        if (window == stopBeforeMarking_) return false;
        done_ = window + 1;
        return true;
    }

    // Where recovery starts: the first window not marked done.
    CompactionStart restart() const { return {done_, saved_ == done_ ? &copy_ : nullptr}; }

private:
    std::optional<std::size_t> stopBeforeMarking_;
    std::size_t done_ = 0;
    std::optional<std::size_t> saved_;
    Bytes copy_;
};

// The records with the plan applied, in the plan's file order, must lie
// gap-free from the header on.
void expectPackedOffsets(std::vector<IndexRecord> records, const CompactionPlan& plan) {
    ASSERT_EQ(plan.order.size(), records.size());
    for (std::size_t place = 1; place < plan.order.size(); ++place) {
        EXPECT_LE(records[plan.order[place - 1]].dataOffset, records[plan.order[place]].dataOffset)
            << "place " << place;
    }
    applyCompactionPlan(records, plan, records.size());
    std::uint64_t end = headerSize;
    for (const std::int32_t position : plan.order) {
        EXPECT_EQ(records[position].dataOffset, end) << "position " << position;
        end += records[position].size;
    }
    EXPECT_EQ(end, plan.packedEnd);
}

// A window moves no more than its bound: a copied one (for a gap under the
// copy's size) what the copy holds, a straight one the largest window.
void expectWindowBounds(const CompactionPlan& plan) {
    std::size_t begin = 0;
    for (const CompactionWindow& window : plan.windows) {
        ASSERT_LT(begin, window.endMove) << "an empty window";
        std::uint64_t moved = 0;
        for (std::size_t m = begin; m < window.endMove; ++m) moved += plan.moves[m].size;
        if (window.throughCopy) {
            EXPECT_LT(plan.moves[begin].from - plan.moves[begin].to, copiedWindow);
            EXPECT_LE(moved, copiedWindow);
        } else {
            EXPECT_LE(moved, largestWindow);
        }
        begin = window.endMove;
    }
    EXPECT_EQ(begin, plan.moves.size());
}

class CompactionRedoTest : public testing::Test {
protected:
    // Runs plan on original, cut as cut says, then again from where recovery
    // starts; the packed part must come out as packed.
    void expectRedoneToPacked(const Bytes& original, const CompactionPlan& plan,
                              const Bytes& packed, std::optional<std::size_t> cutAfterWrites,
                              std::optional<std::size_t> stopBeforeMarking) {
        file.restore(original);
        if (cutAfterWrites) file.cutAfter(*cutAfterWrites);
        RecordedSteps cut(stopBeforeMarking);
        ASSERT_FALSE(runCompactionPlan(file, plan, {}, buffer, &cut, nullptr))
            << "the cut never came";
        file.mend();
        RecordedSteps redo;
        const CompactionStart start = cut.restart();
        ASSERT_TRUE(runCompactionPlan(file, plan, start, buffer, &redo, nullptr));
        EXPECT_TRUE(file.bytesUpTo(plan.packedEnd) == packed)
            << "redone from window " << start.window << (start.savedCopy ? " (its copy)" : "");
    }

    MemoryFile file;
    Bytes buffer = Bytes(copiedWindow);
};

// Records at the given offsets and sizes, in that index order.
std::vector<IndexRecord> recordsAt(const std::vector<std::pair<std::uint64_t, std::uint32_t>>& at) {
    std::vector<IndexRecord> records;
    for (const auto& [offset, size] : at) {
        IndexRecord record;
        record.type = static_cast<std::uint32_t>(records.size());
        record.dataOffset = offset;
        record.size = size;
        records.push_back(record);
    }
    return records;
}

// Gaps at the copy's size and one byte under it, records larger than their
// gap, and empty records at a gap's edges.
std::vector<std::vector<IndexRecord>> handMadeIndexes() {
    constexpr std::uint64_t h = headerSize;
    constexpr std::uint64_t copy = copiedWindow;
    return {
        recordsAt({{h + copy - 1, 3000000}, {h + copy - 1 + 3000000, 5}}),
        recordsAt({{h + copy, 3000000}, {h, 0}, {h + copy + 3000000, 0}}),
        recordsAt({{h + 10, 2500000}, {h + 10 + 2500000 + copy, 2500000}}),
        recordsAt({{h + 3 * copy, 1}, {h + 3 * copy + 1 + copy / 2, 4 * copy}}),
    };
}

// Randomised indexes: records behind gaps under, around and over the copy's
// size, from several seeds.
std::vector<std::vector<IndexRecord>> randomIndexes(std::uint32_t seeds) {
    const std::vector<std::vector<std::uint64_t>> layouts = {
        {0, 0, 0},         {0, 36, 0, 0, 5},          {70000, 0, 1}, {1200000, 0, 0, 300},
        {20u << 20, 0, 0}, {0, 500, 3u << 20, 0, 64},
    };
    std::vector<std::vector<IndexRecord>> indexes;
    for (std::uint32_t seed = 1; seed <= seeds; ++seed) {
        for (const auto& gaps : layouts) indexes.push_back(layoutWithGaps(gaps, seed));
    }
    return indexes;
}

TEST_F(CompactionRedoTest, APlanPacksEveryRecordInFileOrderWithinItsWindowBounds) {
    std::vector<std::vector<IndexRecord>> indexes = randomIndexes(5);
    for (auto& index : handMadeIndexes()) indexes.push_back(std::move(index));
    for (const std::vector<IndexRecord>& records : indexes) {
        SCOPED_TRACE(testing::Message() << "index " << &records - indexes.data());
        const CompactionPlan plain = planCompaction(records, false);
        const CompactionPlan plan = planCompaction(records, true);
        EXPECT_EQ(plan.order, plain.order);
        EXPECT_EQ(plan.packedEnd, plain.packedEnd);
        expectPackedOffsets(records, plan);
        expectWindowBounds(plan);

        const Bytes original = fileOf(records);
        const Bytes packed = packedFile(records, plan);
        for (const CompactionPlan* run : {&plain, &plan}) {
            file.restore(original);
            ASSERT_TRUE(runCompactionPlan(file, *run, {}, buffer, nullptr, nullptr));
            EXPECT_TRUE(file.bytesUpTo(plan.packedEnd) == packed)
                << (run == &plain ? "plain" : "redoable") << " plan";
        }
    }
}

TEST_F(CompactionRedoTest, AnyWindowCutAnywhereAndRedoneFromItsStartEndsPacked) {
    std::vector<std::vector<IndexRecord>> indexes = randomIndexes(2);
    for (auto& index : handMadeIndexes()) indexes.push_back(std::move(index));
    for (const std::vector<IndexRecord>& records : indexes) {
        SCOPED_TRACE(testing::Message() << "index " << &records - indexes.data());
        const CompactionPlan plan = planCompaction(records, true);
        const Bytes original = fileOf(records);
        const Bytes packed = packedFile(records, plan);
        file.restore(original);
        ASSERT_TRUE(runCompactionPlan(file, plan, {}, buffer, nullptr, nullptr));
        const std::size_t writes = file.writes();
        for (std::size_t cut = 0; cut < writes; ++cut) {
            SCOPED_TRACE(testing::Message() << "cut after write " << cut);
            expectRedoneToPacked(original, plan, packed, cut, std::nullopt);
        }
        for (std::size_t window = 0; window < plan.windows.size(); ++window) {
            SCOPED_TRACE(testing::Message() << "stopped before window " << window << "'s mark");
            expectRedoneToPacked(original, plan, packed, std::nullopt, window);
        }
    }
}

TEST(CompactionPlanTest, OrdersByOffsetAndOfEqualOffsetsTheLaterInTheIndexFirst) {
    // Offsets by index position: empty records share the offset of the
    // record written right after them.
    const std::uint64_t offsets[] = {900, 64, 64, 500, 64, 500, 64};
    const std::uint32_t sizes[] = {10, 0, 0, 0, 436, 400, 0};
    std::vector<IndexRecord> records;
    for (std::size_t i = 0; i < std::size(offsets); ++i) {
        IndexRecord record;
        record.type = static_cast<std::uint32_t>(i);
        record.dataOffset = offsets[i];
        record.size = sizes[i];
        records.push_back(record);
    }
    const CompactionPlan plan = planCompaction(records, true);
    EXPECT_EQ(plan.order, (std::vector<std::int32_t>{6, 4, 2, 1, 5, 3, 0}));
}

}  // namespace
}  // namespace tl2::test
