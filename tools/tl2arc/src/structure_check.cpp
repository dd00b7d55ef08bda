/*
 * Puts the structure problems that the library finds in an archive image into sentences and sums
 * them up as a report. checkStructure hands the library a ProblemCollector, which gets one call
 * per problem, words it through describeProblem and lowers the report's flags. Merge refusals and
 * leftover index bytes are worked out separately from the same image and do not touch that report.
 * Messages that name a single record share describeRecord, so a record reads the same in each.
 */
#include "structure_check.h"

#include <fmt/format.h>

#include "language_text.h"
#include "merge_refusal.h"
#include "name_text.h"

namespace tl2arc {
namespace {

std::string describeProblem(const tl2::StructureProblem& problem, const ArchiveImage& image) {
    using tl2::StructureRule;
    const std::uint64_t indexOffset = image.header.indexOffset;
    const auto record = [&](std::uint64_t position) {
        return fmt::format("record {} ({})", position, describeRecord(image.records[position]));
    };
    switch (problem.rule) {
        case StructureRule::magic:
            // With no header bytes there is nothing to compare with the magic, so the two ways to
            // break this rule get different messages.
            if (!image.headerBytes) {
                return fmt::format(
                    "not an archive: {} bytes, shorter than an archive's 64-byte header",
                    image.fileSize);
            }
            return "not an archive: its first bytes are not the archive magic";
        case StructureRule::changeUnderWay:
            return "in the middle of a merge, edit or compaction (its header carries the "
                   "journal's mark): only its journal, the file named like it plus "
                   ".tl2-journal, can finish or undo the change (\"tl2arc repair\")";
        case StructureRule::indexBehindHeader:
            return fmt::format("the index offset {} lies inside the header", indexOffset);
        case StructureRule::indexInsideFile:
            return fmt::format("the index offset {} lies past the end of the file ({} bytes)",
                               indexOffset, image.fileSize);
        case StructureRule::recordCountLimit:
            return fmt::format("the index holds {} records, more than an archive can",
                               tl2::impliedRecordCount(image.header, image.fileSize));
        case StructureRule::runInsideDataRegion: {
            const tl2::IndexRecord& r = image.records[problem.record];
            return fmt::format(
                "{}: its data run of {} bytes at {} lies outside the data region [64, {})",
                record(problem.record), r.size, r.dataOffset, indexOffset);
        }
        // For the rules about two records, problem.record is the one complained about and
        // otherRecord the one it is measured against.
        case StructureRule::indexOrder:
            return fmt::format("{} is out of index order after record {}", record(problem.record),
                               problem.otherRecord);
        case StructureRule::uniqueKey:
            return fmt::format("{} repeats the key of record {}", record(problem.record),
                               problem.otherRecord);
        // Two overlapping runs begin to share bytes where the later one starts, hence the larger
        // offset: runs at 64 and 128 that overlap share bytes from 128.
        case StructureRule::runsDisjoint:
            return fmt::format("records {} and {} share bytes from offset {}", problem.otherRecord,
                               problem.record,
                               std::max(image.records[problem.record].dataOffset,
                                        image.records[problem.otherRecord].dataOffset));
    }
    // Reached only by a rule that no case above names; a new rule needs its own case to get a
    // proper message.
    return "an unknown problem";
}

// Collects every problem in words, up to the limit, and counts all of them.
class ProblemCollector final : public tl2::StructureSink {
public:
    // Keeps references to image and report, so both must outlive the collector.
    ProblemCollector(const ArchiveImage& image, StructureReport& report, std::size_t limit)
        : image_(image), report_(report), limit_(limit) {}

    void report(const tl2::StructureProblem& problem) override {
        // The limit cuts only the texts. With a limit of 10 and 25 problems, the report holds 10
        // sentences and a problemCount of 25.
        if (report_.problems.size() < limit_) {
            report_.problems.push_back(describeProblem(problem, image_));
        }
        ++report_.problemCount;
        // Any problem rules out editing, while reading is lost only to the rules that
        // refusesReading names. The flags start true and are only ever cleared, so the order of
        // the calls does not change the verdict.
        report_.editable = false;
        if (tl2::refusesReading(problem.rule)) report_.readable = false;
        if (problem.rule == tl2::StructureRule::magic) report_.archive = false;
    }
    // Stays true past the limit, because stopping there would leave problemCount and the flags
    // incomplete.
    bool wantsMore() const override { return true; }

private:
    const ArchiveImage& image_;
    StructureReport& report_;
    std::size_t limit_;
};

}  // namespace

std::string describeRecord(const tl2::IndexRecord& record) {
    return fmt::format("{} type {} language {}", nameToText(nameFromField(record.name.data())),
                       record.type, languageText(tl2::fromLanguageKey(record.languageKey)));
}

// A record with several causes gives one line for each, in index order.
std::vector<std::string> findMergeRefusals(const ArchiveImage& image) {
    std::vector<std::string> refusals;
    for (std::size_t position = 0; position < image.records.size(); ++position) {
        const tl2::IndexRecord& record = image.records[position];
        for (const std::string& cause : mergeRefusals(record.compression, record.size)) {
            refusals.push_back(
                fmt::format("record {} ({}) {}", position, describeRecord(record), cause));
        }
    }
    return refusals;
}

std::optional<std::string> describeIndexRemainder(const ArchiveImage& image) {
    // The subtraction below is unsigned and would wrap to a huge number if the index offset lay
    // past the end of the file, so an unreadable index is answered first.
    if (!image.indexReadable) return std::nullopt;
    const std::uint64_t remainder = (image.fileSize - image.header.indexOffset) % tl2::recordSize;
    if (remainder == 0) return std::nullopt;
    // The odd bytes are the last ones of the file: with 5 of them in a file of 1000 bytes, the
    // message gives offset 995.
    return fmt::format(
        "the index ends in {} bytes at offset {} that make no whole {}-byte record; every open "
        "reads the whole records and ignores them (a file cut short?)",
        remainder, image.fileSize - remainder, tl2::recordSize);
}

StructureReport checkStructure(const ArchiveImage& image, std::size_t limit) {
    StructureReport report;
    ProblemCollector problems(image, report, limit);
    tl2::raw::checkStructure(image, problems);
    return report;
}

}  // namespace tl2arc
