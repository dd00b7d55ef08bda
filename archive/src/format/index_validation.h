// The structure rules of an archive file, in one place (tl2/raw_access.h
// names them). The open applies them and stops at the first problem; the
// raw access interface applies the same rules and reports every problem, so
// the archive tool's verify can never disagree with an open. Each rule
// costs at most O(n log n), so indexes of millions of records open quickly.
#pragma once

#include <tl2/raw_access.h>

#include <cstdint>
#include <optional>
#include <span>

#include "format/format.h"

namespace tl2 {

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
