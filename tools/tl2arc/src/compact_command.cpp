// compact: packs an archive's data and writes the index that matches.
#include <fmt/format.h>
#include <fmt/ostream.h>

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

}  // namespace

void compactArchive(const std::string& archive, const Console& console) {
    const std::uint64_t sizeBefore = readArchiveImage(archive).fileSize;
    {
        const Held<tl2::ArchiveSystem> system = makeArchiveSystem();
        const Held<tl2::Archive> target = openArchive(*system, archive, OpenMode::edit);
        {
            ProgressBar bar(console, "compact");
            if (!target->compress(showPlace, &bar)) {
                throw ToolError(archive, "the compaction failed");
            }
        }
        if (!target->flush()) throw ToolError(archive, "cannot write the compacted index");
    }
    fmt::print(console.out, "{}: {} bytes, {} before\n", archive,
               readArchiveImage(archive).fileSize, sizeBefore);
}

}  // namespace tl2arc
