#include "structure_check.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <numeric>

#include "name_text.h"

namespace tl2arc {
namespace {

class ProblemList {
public:
    ProblemList(StructureReport& report, std::size_t limit) : report_(report), limit_(limit) {}

    template <class... Args>
    void add(fmt::format_string<Args...> format, Args&&... args) {
        if (report_.problems.size() < limit_) {
            report_.problems.push_back(fmt::format(format, std::forward<Args>(args)...));
        }
        ++report_.problemCount;
    }

private:
    StructureReport& report_;
    std::size_t limit_;
};

void checkRunsInsideDataRegion(const ArchiveImage& image, ProblemList& problems) {
    const std::uint64_t regionEnd = image.header.indexOffset;
    for (std::size_t i = 0; i < image.records.size(); ++i) {
        const tl2::IndexRecord& record = image.records[i];
        const bool inside = record.dataOffset >= tl2::headerSize &&
                            record.dataOffset <= regionEnd &&
                            record.size <= regionEnd - record.dataOffset;
        if (!inside) {
            problems.add(
                "record {} ({}): its data run of {} bytes at {} lies outside the data "
                "region [64, {})",
                i, describeRecord(record), record.size, record.dataOffset, regionEnd);
        }
    }
}

void checkIndexOrder(const ArchiveImage& image, ProblemList& problems) {
    for (std::size_t i = 1; i < image.records.size(); ++i) {
        const std::int32_t order =
            tl2::compareRecords(image.records[i - 1], image.records[i], tl2::LanguageMaskExact);
        if (order == 0) {
            problems.add("record {} ({}) repeats the key of record {}", i,
                         describeRecord(image.records[i]), i - 1);
        } else if (order > 0) {
            problems.add("record {} ({}) is out of index order after record {}", i,
                         describeRecord(image.records[i]), i - 1);
        }
    }
}

void checkRunsDisjoint(const ArchiveImage& image, ProblemList& problems) {
    std::vector<std::size_t> byOffset;
    for (std::size_t i = 0; i < image.records.size(); ++i) {
        if (image.records[i].size > 0) byOffset.push_back(i);
    }
    std::stable_sort(byOffset.begin(), byOffset.end(), [&](std::size_t a, std::size_t b) {
        return image.records[a].dataOffset < image.records[b].dataOffset;
    });
    // The run reaching furthest so far; a run that starts before its end overlaps it.
    std::size_t furthest = 0;
    std::uint64_t furthestEnd = 0;
    for (const std::size_t i : byOffset) {
        const tl2::IndexRecord& record = image.records[i];
        if (furthestEnd > record.dataOffset) {
            problems.add("records {} and {} share bytes from offset {}", furthest, i,
                         record.dataOffset);
        }
        const std::uint64_t end =
            record.dataOffset > std::numeric_limits<std::uint64_t>::max() - record.size
                ? std::numeric_limits<std::uint64_t>::max()
                : record.dataOffset + record.size;
        if (end > furthestEnd) {
            furthestEnd = end;
            furthest = i;
        }
    }
}

}  // namespace

std::string describeRecord(const tl2::IndexRecord& record) {
    return fmt::format("{} type {} language {:04X}", nameToText(nameFromField(record.name.data())),
                       record.type, tl2::fromLanguageKey(record.languageKey));
}

StructureReport checkStructure(const ArchiveImage& image, std::size_t limit) {
    StructureReport report;
    ProblemList problems(report, limit);
    if (!image.hasHeader) {
        problems.add("not an archive: no 64-byte header with the archive magic");
        return report;
    }
    const std::uint64_t indexOffset = image.header.indexOffset;
    if (indexOffset < tl2::headerSize) {
        problems.add("the index offset {} lies inside the header", indexOffset);
        return report;
    }
    if (indexOffset > image.fileSize) {
        problems.add("the index offset {} lies past the end of the file ({} bytes)", indexOffset,
                     image.fileSize);
        return report;
    }
    if (image.records.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        problems.add("the index holds {} records, more than an archive can", image.records.size());
    }
    checkRunsInsideDataRegion(image, problems);
    checkIndexOrder(image, problems);
    checkRunsDisjoint(image, problems);
    return report;
}

}  // namespace tl2arc
