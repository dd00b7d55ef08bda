#include "journal/journal_checks.h"

#include <algorithm>

#include "base/exact_io.h"
#include "format/header_index_reader.h"
#include "format/index_validation.h"
#include "journal/checksum.h"

namespace tl2 {
namespace {

// The sum of a copied window's moves, as the compaction reads them into its copy.
std::uint64_t copiedBytes(const CompactionPlan& plan, std::size_t window) {
    const std::size_t first = window == 0 ? 0 : plan.windows[window - 1].endMove;
    std::uint64_t bytes = 0;
    for (std::size_t m = first; m < plan.windows[window].endMove; ++m) bytes += plan.moves[m].size;
    return bytes;
}

bool passesEditingRules(std::uint64_t indexOffset, std::span<const IndexRecord> records) {
    FirstProblem problem;
    checkRunsInsideDataRegion(records, 0, indexOffset, problem);
    if (!problem.found()) checkEditingRules(records, problem);
    return !problem.found();
}

// The original index's whole records as they were: read from the archive
// up to where the saved bytes begin, taken from the saved bytes from there.
bool readOriginalIndex(platform::File& archive, const JournalContents& contents,
                       std::uint64_t indexOffset, std::vector<unsigned char>* index) {
    const std::uint64_t savedFrom = contents.originalSize - contents.originalTail.size();
    index->resize(recordSize * ((contents.originalSize - indexOffset) / recordSize));
    const std::uint64_t fromArchive =
        std::min<std::uint64_t>(savedFrom - indexOffset, index->size());
    if (!readExact(archive, indexOffset, std::span(*index).first(fromArchive))) return false;
    std::copy_n(contents.originalTail.begin(), index->size() - fromArchive,
                index->begin() + static_cast<std::ptrdiff_t>(fromArchive));
    return true;
}

}  // namespace

JournalRefusal checkOwner(platform::File& archive, const JournalContents& contents) {
    platform::FileIdentity identity;
    HeaderBytes header;
    if (!archive.identity(&identity) || !readHeaderBytes(archive, header)) {
        return JournalRefusal::unreadable;
    }
    const bool sameFile = identity == contents.identity &&
                          (hasArchiveMagic(header) || hasJournalMark(header)) &&
                          decodeHeader(header.data()).creationTime ==
                              decodeHeader(contents.originalHeader.data()).creationTime;
    return sameFile ? JournalRefusal::none : JournalRefusal::foreignArchive;
}

JournalRefusal checkRollBack(platform::File& archive, const JournalContents& contents) {
    FirstProblem problem;
    if (contents.originalTail.size() > contents.originalSize ||
        !checkHeader(&contents.originalHeader, contents.originalSize, problem)) {
        return JournalRefusal::badOriginal;
    }
    // The saved bytes start at the original index (single commits) or at the
    // original end (a merge); the change never cut the archive below them.
    const std::uint64_t indexOffset = decodeHeader(contents.originalHeader.data()).indexOffset;
    const std::uint64_t savedFrom = contents.originalSize - contents.originalTail.size();
    if (savedFrom < indexOffset) return JournalRefusal::badOriginal;
    std::uint64_t size = 0;
    if (!archive.size(&size)) return JournalRefusal::unreadable;
    if (size < savedFrom) return JournalRefusal::foreignArchive;

    std::vector<unsigned char> index;
    if (!readOriginalIndex(archive, contents, indexOffset, &index)) {
        return JournalRefusal::unreadable;
    }
    if (checksumOf(index.data(), index.size()) != contents.originalIndexChecksum) {
        // Read from the archive, the index shows another file; saved in the
        // journal, a journal that contradicts itself.
        return savedFrom > indexOffset ? JournalRefusal::foreignArchive
                                       : JournalRefusal::badOriginal;
    }
    std::vector<IndexRecord> records(index.size() / recordSize);
    decodeRecords(index.data(), records);
    return passesEditingRules(indexOffset, records) ? JournalRefusal::none
                                                    : JournalRefusal::badOriginal;
}

JournalRefusal checkMergedIndex(const HeaderBytes& header, std::span<const IndexRecord> records) {
    if (!hasArchiveMagic(header) || records.size() > maxRecordCount) {
        return JournalRefusal::badIndex;
    }
    const std::uint64_t indexOffset = decodeHeader(header.data()).indexOffset;
    return indexOffset >= headerSize && passesEditingRules(indexOffset, records)
               ? JournalRefusal::none
               : JournalRefusal::badIndex;
}

JournalRefusal checkPackedIndex(const HeaderBytes& header, std::span<const IndexRecord> records) {
    const JournalRefusal refusal = checkMergedIndex(header, records);
    if (refusal != JournalRefusal::none) return refusal;
    // Disjoint runs inside the data region fill it exactly when their sizes
    // add up to it.
    const bool packed = packedEndOf(records) == decodeHeader(header.data()).indexOffset;
    return packed ? JournalRefusal::none : JournalRefusal::badIndex;
}

JournalRefusal checkProgress(const CompactionPlan& plan, std::uint64_t windowsDone,
                             const std::vector<unsigned char>* savedCopy) {
    if (windowsDone > plan.windows.size()) return JournalRefusal::badProgress;
    if (savedCopy == nullptr) return JournalRefusal::none;
    const bool fits = windowsDone < plan.windows.size() && plan.windows[windowsDone].throughCopy &&
                      savedCopy->size() == copiedBytes(plan, windowsDone);
    return fits ? JournalRefusal::none : JournalRefusal::badProgress;
}

}  // namespace tl2
