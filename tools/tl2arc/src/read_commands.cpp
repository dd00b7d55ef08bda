// list, info and verify: they read header and index straight from the file,
// so that they show what is there, data offsets and damage included.
#include <fmt/format.h>
#include <fmt/ostream.h>
#include <tl2/merge_recovery.h>

#include <nlohmann/json.hpp>

#include "archive_image.h"
#include "commands.h"
#include "file_time.h"
#include "name_text.h"
#include "structure_check.h"
#include "tool_error.h"

namespace tl2arc {
namespace {

constexpr std::size_t problemsShown = 20;

// The image, when header and index can be read at all.
ArchiveImage readableImage(const std::string& archive) {
    ArchiveImage image = readArchiveImage(archive);
    if (!image.indexReadable) {
        throw ToolError(archive, "not an archive: " + checkStructure(image, 1).problems.front());
    }
    return image;
}

nlohmann::json recordToJson(const tl2::IndexRecord& record) {
    return {{"name", nameToText(nameFromField(record.name.data()))},
            {"type", record.type},
            {"language", tl2::fromLanguageKey(record.languageKey)},
            {"size", record.size},
            {"timestamp", fileTimeToText(record.timestamp)},
            {"compression", record.compression},
            {"dataOffset", record.dataOffset}};
}

}  // namespace

void listEntries(const std::string& archive, bool json, const Console& console) {
    const ArchiveImage image = readableImage(archive);
    if (json) {
        nlohmann::json records = nlohmann::json::array();
        for (const tl2::IndexRecord& record : image.records)
            records.push_back(recordToJson(record));
        console.out << records.dump(2) << '\n';
        return;
    }
    for (const tl2::IndexRecord& record : image.records) {
        fmt::print(console.out, "{:<16}  {:>10}  {:04X}  {:>10}  {}  {:>3}  {:>12}\n",
                   nameToText(nameFromField(record.name.data())), record.type,
                   tl2::fromLanguageKey(record.languageKey), record.size,
                   fileTimeToText(record.timestamp), record.compression, record.dataOffset);
    }
}

void showInfo(const std::string& archive, bool json, const Console& console) {
    const ArchiveImage image = readableImage(archive);
    const DataLayout layout = measureDataLayout(image);
    const tl2::ArchiveHeader& header = image.header;
    const std::string applicationID = nameToText(nameFromField(header.applicationID.data()));
    if (json) {
        const nlohmann::json info = {{"revision", header.revision},
                                     {"flags", header.flags},
                                     {"applicationID", applicationID},
                                     {"baseRevision", header.baseRevision},
                                     {"creationTime", fileTimeToText(header.creationTime)},
                                     {"records", image.records.size()},
                                     {"liveBytes", layout.liveBytes},
                                     {"gapBytes", layout.gapBytes},
                                     {"fileSize", image.fileSize}};
        console.out << info.dump(2) << '\n';
        return;
    }
    fmt::print(console.out,
               "revision:       {}\nflags:          0x{:08X}\napplication ID: {}\n"
               "base revision:  {}\ncreation time:  {}\nrecords:        {}\n"
               "live bytes:     {}\ngap bytes:      {}\nfile size:      {}\n",
               header.revision, header.flags, applicationID, header.baseRevision,
               fileTimeToText(header.creationTime), image.records.size(), layout.liveBytes,
               layout.gapBytes, image.fileSize);
}

void verifyArchive(const std::string& archive, const Console& console) {
    if (tl2::hasPendingMerge(archive.c_str())) {
        throw ToolError(archive, fmt::format("an interrupted merge is pending in {}{}: run "
                                             "\"tl2arc repair\" on the archive first",
                                             archive, tl2::mergeSideFileSuffix));
    }
    const ArchiveImage image = readArchiveImage(archive);
    const StructureReport report = checkStructure(image, problemsShown);
    if (report.problemCount > 0) {
        for (const std::string& problem : report.problems) {
            fmt::print(console.out, "{}: {}\n", archive, problem);
        }
        throw ToolError(
            archive,
            fmt::format("not a sound archive ({} problem{}, the first: {})", report.problemCount,
                        report.problemCount == 1 ? "" : "s", report.problems.front()));
    }
    const DataLayout layout = measureDataLayout(image);
    fmt::print(console.out, "{}: sound, {} records, {} live bytes, {}\n", archive,
               image.records.size(), layout.liveBytes,
               layout.gapBytes == 0 ? std::string("packed")
                                    : fmt::format("{} bytes in gaps", layout.gapBytes));
}

}  // namespace tl2arc
