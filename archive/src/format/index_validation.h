// The structure rules of an archive file, in one place. The open applies them
// and stops at the first problem; the archive tool's verify applies the same
// rules and collects every problem, so the two can never disagree. Each rule
// costs at most O(n log n), so indexes of millions of records open quickly.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <span>

#include "format/format.h"

namespace tl2 {

// The most records an index can hold: positions are 32-bit signed.
inline constexpr std::uint64_t maxRecordCount = std::numeric_limits<std::int32_t>::max();

enum class StructureRule {
    magic,                // the file begins with 64 bytes that open with the magic
    changeUnderWay,       // the magic is not the journal's mark: no journaled change is under way
    indexBehindHeader,    // 64 <= indexOffset
    indexInsideFile,      // indexOffset <= file size
    recordCountLimit,     // at most INT32_MAX records
    runInsideDataRegion,  // 64 <= dataOffset and dataOffset + size <= indexOffset
    indexOrder,           // each record sorts after the one before it (exact mask)
    uniqueKey,            // no record repeats the key of the one before it
    runsDisjoint,         // no two non-empty runs share a byte
};

// Read and patch opens only read through an index, so a file that breaks the
// order or shares bytes between runs still serves them; an edit open inserts
// by bisection and compaction moves runs in place, so it needs every rule.
bool refusesReading(StructureRule rule);

struct StructureProblem {
    StructureRule rule;
    std::uint64_t record = 0;       // the record concerned (of two, the later one)
    std::uint64_t otherRecord = 0;  // order, key and overlap: the earlier record
};

class StructureSink {
public:
    virtual void report(const StructureProblem& problem) = 0;
    // The checks stop as soon as this turns false.
    virtual bool wantsMore() const = 0;

protected:
    ~StructureSink() = default;
};

// The open's sink: it keeps the first problem and wants no more.
class FirstProblem final : public StructureSink {
public:
    void report(const StructureProblem& problem) override {
        if (!problem_) problem_ = problem;
    }
    bool wantsMore() const override { return !problem_; }
    bool found() const { return problem_.has_value(); }
    const std::optional<StructureProblem>& problem() const { return problem_; }

private:
    std::optional<StructureProblem> problem_;
};

// The index's record count as the file's size implies it: whole records from
// indexOffset to the end. Only meaningful once checkHeader passed.
std::uint64_t impliedRecordCount(const ArchiveHeader& header, std::uint64_t fileSize);

// The header's rules; header is null for a file shorter than 64 bytes. True
// when the index can be read, that is when no problem was found.
bool checkHeader(const HeaderBytes* header, std::uint64_t fileSize, StructureSink& sink);

// Every record's run lies in the data region. records may be a piece of the
// index that starts at position firstPosition.
void checkRunsInsideDataRegion(std::span<const IndexRecord> records, std::uint64_t firstPosition,
                               std::uint64_t indexOffset, StructureSink& sink);

// The rules only an edit open needs: strictly ascending order and disjoint
// runs. Throws std::bad_alloc when a work array cannot be allocated.
void checkEditingRules(std::span<const IndexRecord> records, StructureSink& sink);

}  // namespace tl2
