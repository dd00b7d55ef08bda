// compact: packs an archive's data and writes the index that matches, under
// a journal, so that an interrupted compaction is finished by `repair` or
// the next edit.
#include <fmt/format.h>
#include <fmt/ostream.h>
#include <tl2/journal.h>

#include "archive_image.h"
#include "commands.h"
#include "library.h"
#include "progress_bar.h"
#include "tool_error.h"

namespace tl2arc {
namespace {

void showPlace(std::int32_t place, std::int32_t count, const char* /*name*/, void* context) {
    static_cast<ProgressBar*>(context)->show(static_cast<std::uint64_t>(place) + 1,
                                             static_cast<std::uint64_t>(count));
}

// Why the compaction failed, and what became of the archive.
std::string failureText(const std::string& archive, tl2::MergeFailure failure) {
    switch (failure) {
        case tl2::MergeFailure::openInstalled:
            return whyNotOpened(archive, OpenMode::edit);
        case tl2::MergeFailure::journal:
            return "cannot write the journal that makes the compaction recoverable; nothing "
                   "was changed";
        default:
            return tl2::hasJournal(archive.c_str())
                       ? "the compaction failed; its journal stays for `tl2arc repair`"
                       : "the compaction failed";
    }
}

}  // namespace

void compactArchive(const std::string& archive, const Console& console) {
    const std::uint64_t sizeBefore = readArchiveImage(archive).fileSize;
    {
        const Held<tl2::ArchiveSystem> system = makeArchiveSystem();
        ProgressBar bar(console, "compact");
        const tl2::MergeFailure failure =
            tl2::compactRecoverably(*system, archive.c_str(), showPlace, &bar);
        if (failure != tl2::MergeFailure::none)
            throw ToolError(archive, failureText(archive, failure));
    }
    fmt::print(console.report(), "{}: {} bytes, {} before\n", archive,
               readArchiveImage(archive).fileSize, sizeBefore);
}

}  // namespace tl2arc
