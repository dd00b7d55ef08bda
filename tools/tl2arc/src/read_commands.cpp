// list, info and verify. list and info show only what the library's open
// accepts: the file is opened through the library first and refused with its
// reason when the open fails; then, while the library holds it, header and
// index are read as they lie, data offsets included, which the public
// interface keeps to itself. With --raw they skip the open and show what a
// damaged file holds, saying that it is damaged. verify holds the file to the
// library's structure rules and says which opens accept it.
#include <fmt/format.h>
#include <fmt/ostream.h>
#include <tl2/journal.h>

#include <nlohmann/json.hpp>

#include "archive_image.h"
#include "commands.h"
#include "counted.h"
#include "file_time.h"
#include "language_text.h"
#include "library.h"
#include "name_text.h"
#include "structure_check.h"
#include "tool_error.h"

namespace tl2arc {
namespace {

constexpr std::size_t problemsShown = 20;

// The image of a file the library's open accepts, or with raw of any file
// whose index can be read at all; a damaged one is named on the error stream.
ArchiveImage imageToShow(const std::string& archive, bool raw, const Console& console) {
    if (!raw) {
        const Held<tl2::ArchiveSystem> system = makeArchiveSystem();
        const Held<tl2::Archive> opened = openArchive(*system, archive, OpenMode::read);
        return readArchiveImage(archive);
    }
    ArchiveImage image = readArchiveImage(archive);
    const StructureReport report = checkStructure(image, 1);
    if (!image.indexReadable) {
        throw ToolError(archive, report.problems.front());
    }
    if (report.problemCount > 0) {
        fmt::print(console.err, "{}: damaged, shown as it lies ({} problem{}, the first: {})\n",
                   archive, report.problemCount, report.problemCount == 1 ? "" : "s",
                   report.problems.front());
    }
    return image;
}

nlohmann::json recordToJson(const tl2::IndexRecord& record) {
    return {{"name", nameToText(nameFromField(record.name.data()))},
            {"type", record.type},
            {"language", languageText(tl2::fromLanguageKey(record.languageKey))},
            {"size", record.size},
            {"timestamp", fileTimeToText(record.timestamp)},
            {"compression", record.compression},
            {"dataOffset", record.dataOffset}};
}

// verify's verdict, when it is not "sound": the lines naming each problem,
// refused entry or cut record are on standard output already.
void refuseUnlessSound(const std::string& archive, const ArchiveImage& image,
                       const StructureReport& report, std::size_t refusedCount, bool cutRecord) {
    if (report.problemCount > 0) {
        const char* verdict = report.readable ? "opens for reading only, refused for editing"
                                              : "not a sound archive, refused by every open";
        throw ToolError(archive, fmt::format("{} ({})", verdict,
                                             counted(report.problemCount, "problem", "problems")));
    }
    if (refusedCount > 0) {
        throw ToolError(archive, fmt::format("sound, but a merge or the game would refuse {} ({})",
                                             refusedCount == 1 ? "an entry" : "entries",
                                             counted(refusedCount, "problem", "problems")));
    }
    if (cutRecord) {
        throw ToolError(
            archive, fmt::format("{} sound, but the index ends in a part of another (1 warning)",
                                 counted(image.records.size(), "whole record", "whole records")));
    }
}

}  // namespace

void listEntries(const std::string& archive, const ShowOptions& options, const Console& console) {
    const ArchiveImage image = imageToShow(archive, options.raw, console);
    if (options.json) {
        nlohmann::json records = nlohmann::json::array();
        for (const tl2::IndexRecord& record : image.records)
            records.push_back(recordToJson(record));
        console.out << records.dump(2) << '\n';
        return;
    }
    if (console.outIsTerminal) {
        fmt::print(console.out, "{:<16}  {:>10}  {:6}  {:>10}  {:<28}  {:>3}  {:>12}\n", "NAME",
                   "TYPE", "LANG", "SIZE", "TIMESTAMP", "CMP", "OFFSET");
    }
    for (const tl2::IndexRecord& record : image.records) {
        fmt::print(console.out, "{:<16}  {:>10}  {}  {:>10}  {}  {:>3}  {:>12}\n",
                   nameToText(nameFromField(record.name.data())), record.type,
                   languageText(tl2::fromLanguageKey(record.languageKey)), record.size,
                   fileTimeToText(record.timestamp), record.compression, record.dataOffset);
    }
}

void showInfo(const std::string& archive, const ShowOptions& options, const Console& console) {
    const ArchiveImage image = imageToShow(archive, options.raw, console);
    const DataLayout layout = measureDataLayout(image);
    const tl2::ArchiveHeader& header = image.header;
    const std::string applicationID = nameToText(nameFromField(header.applicationID.data()));
    if (options.json) {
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
    if (tl2::hasJournal(archive.c_str())) throw ToolError(archive, pendingJournalText(archive));
    const ArchiveImage image = readArchiveImage(archive);
    const std::size_t limit = console.verbose() ? SIZE_MAX : problemsShown;
    const StructureReport report = checkStructure(image, limit);
    // What the merge refuses matters only in a file the opens accept.
    const std::vector<std::string> refused =
        report.problemCount == 0 ? findMergeRefusals(image) : std::vector<std::string>{};
    const std::vector<std::string>& shown = report.problemCount > 0 ? report.problems : refused;
    for (std::size_t index = 0; index < shown.size() && index < limit; ++index) {
        fmt::print(console.out, "{}: {}\n", archive, shown[index]);
    }
    const std::optional<std::string> remainder = describeIndexRemainder(image);
    if (remainder) fmt::print(console.out, "{}: warning: {}\n", archive, *remainder);
    refuseUnlessSound(archive, image, report, refused.size(), remainder.has_value());
    const DataLayout layout = measureDataLayout(image);
    fmt::print(console.report(), "{}: sound, {} records, {} live bytes, {}\n", archive,
               image.records.size(), layout.liveBytes,
               layout.gapBytes == 0 ? std::string("packed")
                                    : fmt::format("{} bytes in gaps", layout.gapBytes));
}

}  // namespace tl2arc
