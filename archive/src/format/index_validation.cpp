/*
 * Checks an archive's header and index against the structure rules and reports each breach to a
 * sink, which decides through wantsMore how long the record checks go on. checkHeader has to pass
 * first, since the record count and the data region's end rest on its index offset. Run bounds can
 * be checked piece by piece, while the editing rules, order and overlap, need the whole index at
 * once.
 */
#include "format/index_validation.h"

#include <algorithm>
#include <limits>
#include <numeric>
#include <utility>
#include <vector>

#include "format/offset_order.h"

namespace tl2 {
namespace {

// Comparing neighbours is enough to find a break in strictly ascending order. Equal neighbours are
// a duplicate key, a descending pair an order problem; the later position is named first.
void checkOrder(std::span<const IndexRecord> records, StructureSink& sink) {
    for (std::size_t i = 1; i < records.size() && sink.wantsMore(); ++i) {
        const std::int32_t order = compareRecords(records[i - 1], records[i], LanguageMaskExact);
        if (order >= 0) {
            sink.report(
                {order == 0 ? StructureRule::uniqueKey : StructureRule::indexOrder, i, i - 1});
        }
    }
}

std::uint64_t runEnd(const IndexRecord& record) {
    // Saturates: a run that wraps around 2^64 reaches everything behind it.
    return record.dataOffset > std::numeric_limits<std::uint64_t>::max() - record.size
               ? std::numeric_limits<std::uint64_t>::max()
               : record.dataOffset + record.size;
}

void checkDisjoint(std::span<const IndexRecord> records, StructureSink& sink) {
    // Of equal offsets the earlier position comes first.
    std::vector<std::int32_t> byOffset;
    byOffset.reserve(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        // A run of no bytes can overlap nothing and is left out.
        if (records[i].size != 0) byOffset.push_back(static_cast<std::int32_t>(i));
    }
    sortByDataOffset(records, byOffset);
    // A run that starts before the furthest end so far overlaps that run.
    std::uint64_t furthest = 0;
    std::uint64_t furthestEnd = 0;
    // With runs 64 to 200, 100 to 120 and 150 to 160, the third is caught against the first: the
    // furthest end stays 200, although its neighbour in offset order ends at 120. A run is
    // reported against one other at most, not against each it overlaps.
    for (const std::int32_t position : byOffset) {
        if (!sink.wantsMore()) return;
        const auto i = static_cast<std::uint64_t>(position);
        // A run that starts exactly at the furthest end only touches it and is allowed.
        if (furthestEnd > records[i].dataOffset) {
            sink.report(
                {StructureRule::runsDisjoint, std::max(i, furthest), std::min(i, furthest)});
        }
        if (runEnd(records[i]) > furthestEnd) {
            furthestEnd = runEnd(records[i]);
            furthest = i;
        }
    }
}

}  // namespace

// The three exceptions are the rules checkEditingRules reports; an index that breaks only those
// can still be read.
bool refusesReading(StructureRule rule) {
    return rule != StructureRule::indexOrder && rule != StructureRule::uniqueKey &&
           rule != StructureRule::runsDisjoint;
}

// Needs indexOffset no greater than fileSize, or the subtraction wraps. A partial record at the
// end is not counted: size 1000 and offset 64 leave 936 bytes, which make 14 records.
std::uint64_t impliedRecordCount(const ArchiveHeader& header, std::uint64_t fileSize) {
    return (fileSize - header.indexOffset) / recordSize;
}

bool checkHeader(const HeaderBytes* header, std::uint64_t fileSize, StructureSink& sink) {
    // Asked before the magic, because a marked header also lacks the archive magic and would be
    // reported as no archive.
    if (header != nullptr && hasJournalMark(*header)) {
        sink.report({StructureRule::changeUnderWay});
        return false;
    }
    if (header == nullptr || !hasArchiveMagic(*header)) {
        sink.report({StructureRule::magic});
        return false;
    }
    const ArchiveHeader decoded = decodeHeader(header->data());
    if (decoded.indexOffset < headerSize) {
        sink.report({StructureRule::indexBehindHeader});
        return false;
    }
    // Equality passes and means an empty index. This check must precede the record count, which
    // subtracts the offset.
    if (decoded.indexOffset > fileSize) {
        sink.report({StructureRule::indexInsideFile});
        return false;
    }
    if (impliedRecordCount(decoded, fileSize) > maxRecordCount) {
        sink.report({StructureRule::recordCountLimit});
        return false;
    }
    return true;
}

// With the index at 1000, a run at 900 may take 100 bytes but not 101. An empty run must also have
// an offset between 64 and the index.
void checkRunsInsideDataRegion(std::span<const IndexRecord> records, std::uint64_t firstPosition,
                               std::uint64_t indexOffset, StructureSink& sink) {
    for (std::size_t i = 0; i < records.size() && sink.wantsMore(); ++i) {
        const IndexRecord& record = records[i];
        // Written without a sum, which could wrap.
        const bool inside = record.dataOffset >= headerSize && record.dataOffset <= indexOffset &&
                            record.size <= indexOffset - record.dataOffset;
        if (!inside) {
            // Turns the place within this piece into the position in the whole index.
            sink.report({StructureRule::runInsideDataRegion, firstPosition + i});
        }
    }
}

void checkEditingRules(std::span<const IndexRecord> records, StructureSink& sink) {
    checkOrder(records, sink);
    // A sink satisfied by an order problem spares the sort and its work memory.
    if (sink.wantsMore()) checkDisjoint(records, sink);
}

}  // namespace tl2
