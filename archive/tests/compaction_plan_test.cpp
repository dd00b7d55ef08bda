// The compaction's plan: whatever the layout, each window can be redone from
// its start (no target of a window reaches a source of the same window, or
// the window goes through a copy), and the windows change nothing about
// where the data end up.
#include "compaction/compaction_plan.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace tl2::test {
namespace {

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

// The records with the plan applied, in the plan's file order; the places
// must be in file order and the packed data gap-free from the header on.
std::vector<IndexRecord> packedInFileOrder(std::vector<IndexRecord> records,
                                           const CompactionPlan& plan) {
    EXPECT_EQ(plan.order.size(), records.size());
    for (std::size_t place = 1; place < plan.order.size(); ++place) {
        EXPECT_LE(records[plan.order[place - 1]].dataOffset, records[plan.order[place]].dataOffset)
            << "place " << place;
    }
    applyCompactionPlan(records, plan, records.size());
    std::vector<IndexRecord> ordered;
    std::uint64_t end = headerSize;
    for (const std::int32_t position : plan.order) {
        ordered.push_back(records[position]);
        EXPECT_EQ(ordered.back().dataOffset, end);
        end += ordered.back().size;
    }
    EXPECT_EQ(end, plan.packedEnd);
    return ordered;
}

TEST(CompactionPlanTest, EveryWindowCanBeRedoneAndTheResultIsTheSame) {
    const std::vector<std::vector<std::uint64_t>> layouts = {
        {0, 0, 0},         {0, 36, 0, 0, 5},          {70000, 0, 1}, {1200000, 0, 0, 300},
        {20u << 20, 0, 0}, {0, 500, 3u << 20, 0, 64},
    };
    for (std::uint32_t seed = 1; seed <= 5; ++seed) {
        for (const auto& gaps : layouts) {
            SCOPED_TRACE(testing::Message() << "seed " << seed << ", first gap " << gaps[0] << ", "
                                            << gaps.size() << " gaps");
            const std::vector<IndexRecord> records = layoutWithGaps(gaps, seed);
            const CompactionPlan plain = planCompaction(records, false);
            const CompactionPlan plan = planCompaction(records, true);
            EXPECT_EQ(plan.order, plain.order);
            EXPECT_EQ(plan.packedEnd, plain.packedEnd);
            EXPECT_LE(plain.windows.size(), 1u);
            const std::vector<IndexRecord> ordered = packedInFileOrder(records, plan);

            // The old offset of each record, by its type, which is unique.
            std::map<std::uint32_t, std::uint64_t> oldOffset;
            for (const IndexRecord& record : records) oldOffset[record.type] = record.dataOffset;

            std::map<std::int32_t, std::uint64_t> movedPerRecord;
            std::size_t begin = 0;
            for (const CompactionWindow& window : plan.windows) {
                ASSERT_LT(begin, window.endMove) << "an empty window";
                const ChunkMove& first = plan.moves[begin];
                std::uint64_t moved = 0;
                std::uint64_t lowestSource = first.from;
                std::uint64_t highestTarget = 0;
                for (std::size_t m = begin; m < window.endMove; ++m) {
                    const ChunkMove& move = plan.moves[m];
                    moved += move.size;
                    lowestSource = std::min(lowestSource, move.from);
                    highestTarget = std::max(highestTarget, move.to + move.size);
                    if (m > begin) {
                        const ChunkMove& before = plan.moves[m - 1];
                        EXPECT_FALSE(before.from + before.size == move.from &&
                                     before.to + before.size == move.to)
                            << "a run of one gap split into two moves";
                    }
                    // The move carries exactly the bytes of its records, each
                    // by the distance between its old and new place.
                    ASSERT_LE(move.place, move.lastPlace);
                    std::uint64_t carried = 0;
                    for (std::int32_t place = move.place; place <= move.lastPlace; ++place) {
                        const IndexRecord& record = ordered[place];
                        const std::uint64_t begins = std::max(record.dataOffset, move.to);
                        const std::uint64_t ends =
                            std::min(record.dataOffset + record.size, move.to + move.size);
                        if (ends <= begins) continue;
                        EXPECT_EQ(move.from - move.to, oldOffset[record.type] - record.dataOffset);
                        movedPerRecord[place] += ends - begins;
                        carried += ends - begins;
                    }
                    EXPECT_EQ(carried, move.size);
                }
                if (window.throughCopy) {
                    EXPECT_LT(first.from - first.to, copiedWindow);
                    EXPECT_LE(moved, copiedWindow);
                } else {
                    EXPECT_LE(moved, largestWindow);
                    EXPECT_LE(highestTarget, lowestSource) << "a target reaches a source";
                }
                begin = window.endMove;
            }
            EXPECT_EQ(begin, plan.moves.size());
            for (const IndexRecord& record : ordered) {
                const auto place = static_cast<std::int32_t>(&record - ordered.data());
                const bool moves = oldOffset[record.type] != record.dataOffset && record.size > 0;
                EXPECT_EQ(movedPerRecord[place], moves ? record.size : 0) << "place " << place;
            }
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
