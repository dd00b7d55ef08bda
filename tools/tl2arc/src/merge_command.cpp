// merge: the patcher's own merge of a patch archive into an installed one,
// with progress bars for the entries and for the compaction. Before it, the
// checks that keep a mistyped command line from rewriting the wrong file: the
// two paths must be two files, the patch an archive, and its revision one
// the patcher would accept over the installed one.
#include <fmt/format.h>
#include <tl2/journal.h>
#include <tl2/merge.h>
#include <tl2/patch_revision.h>
#include <tl2/platform/file.h>
#include <tl2/raw_access.h>

#include <optional>
#include <string>

#include "commands.h"
#include "language_text.h"
#include "library.h"
#include "name_text.h"
#include "progress_bar.h"
#include "tool_error.h"

namespace tl2arc {
namespace {

class MergeProgress final : public tl2::MergeObserver {
public:
    explicit MergeProgress(const Console& console) : console_(console) {}

    void entryCopying(std::uint64_t /*copied*/, std::uint64_t /*size*/) override {}

    void entryMerged(std::int32_t merged, std::int32_t total) override {
        if (!entries_) entries_.emplace(console_, "merge  ");
        entries_->show(static_cast<std::uint64_t>(merged), static_cast<std::uint64_t>(total));
    }

    CompactionProgress compactionStarting() override {
        entries_.reset();
        compaction_.emplace(console_, "compact");
        return {showCompaction, &*compaction_};
    }

    void compactionFinished() override { compaction_.reset(); }

private:
    static void showCompaction(std::int32_t place, std::int32_t count, const char* /*name*/,
                               void* context) {
        static_cast<ProgressBar*>(context)->show(static_cast<std::uint64_t>(place) + 1,
                                                 static_cast<std::uint64_t>(count));
    }

    const Console& console_;
    std::optional<ProgressBar> entries_;
    std::optional<ProgressBar> compaction_;
};

// "cannot open the patch archive", or for an entry's step
// "an entry could not be copied: NAME (type 3, language 0x0407)".
std::string failureText(const tl2::MergeResult& result) {
    std::string text = tl2::describeMergeFailure(result.failure);
    if (result.entryName[0] != '\0') {
        text += fmt::format(": {} (type {}, language {})", nameToText(result.entryName),
                            result.entryType, languageText(result.entryLanguage));
    }
    return text;
}

std::uint32_t revisionOf(tl2::Archive& archive, const std::string& path) {
    std::uint32_t revision = 0;
    if (!archive.getRevision(&revision)) throw ToolError(path, "cannot read the header");
    return revision;
}

// The revision in an archive's header, read alone; nothing when the header
// cannot be read or is no plain archive's.
std::optional<std::uint32_t> headerRevision(const std::string& path) {
    const auto file = tl2::platform::File::open(path.c_str(), tl2::platform::Access::read,
                                                tl2::platform::Share::read,
                                                tl2::platform::Disposition::openExisting);
    tl2::HeaderBytes bytes{};
    std::uint32_t got = 0;
    if (!file || !file->readAt(0, bytes.data(), tl2::headerSize, &got) || got != tl2::headerSize ||
        !tl2::hasArchiveMagic(bytes)) {
        return std::nullopt;
    }
    return tl2::decodeHeader(bytes.data()).revision;
}

// The patch's revision from its header alone: the merge reads the patch's
// whole index before it changes anything and refuses a damaged one there.
// A header that gives none is named as a patch open names it.
std::uint32_t patchRevision(tl2::ArchiveSystem& system, const std::string& patch) {
    if (const std::optional<std::uint32_t> revision = headerRevision(patch)) return *revision;
    tl2::Archive* opened = nullptr;
    if (!system.openPatch(patch.c_str(), &opened)) {
        throw ToolError(patch, whyNotOpened(patch, OpenMode::read));
    }
    return revisionOf(*Held<tl2::Archive>(opened), patch);
}

// A change that a killed run left pending is recovered first, as the merge's
// own edit open would do, so that its revision is the one the merge meets.
// The header alone gives it: the merge's edit open checks the whole archive
// next, and a read open here would load a large index a second time.
std::uint32_t installedRevision(tl2::ArchiveSystem& system, const std::string& installed) {
    if (tl2::hasJournal(installed.c_str())) {
        static_cast<void>(tl2::recoverJournal(installed.c_str()));
    }
    if (const std::optional<std::uint32_t> revision = headerRevision(installed)) return *revision;
    return revisionOf(*openArchive(system, installed, OpenMode::read), installed);
}

void checkMergeable(tl2::ArchiveSystem& system, const std::string& installed,
                    const std::string& patch, bool allowOlder) {
    refuseStandardStream(installed);
    refuseStandardStream(patch);
    if (tl2::platform::sameFile(installed.c_str(), patch.c_str())) {
        throw ToolError(patch, "is the same file as the installed archive " + installed +
                                   "; nothing was changed");
    }
    const std::uint32_t patchFrom = patchRevision(system, patch);
    const std::uint32_t installedFrom = installedRevision(system, installed);
    if (!allowOlder && !tl2::patchRevisionFits(patchFrom, installedFrom)) {
        throw ToolError(
            patch, fmt::format("the patch archive's revision {} is below the installed archive's "
                               "revision {} ({}); the patcher refuses it, so nothing was changed "
                               "(the installed archive comes first: tl2arc merge INSTALLED "
                               "PATCH; --allow-older merges it anyway)",
                               patchFrom, installedFrom, installed));
    }
}

}  // namespace

void mergePatch(const std::string& installed, const std::string& patch, bool allowOlder,
                const Console& console) {
    const Held<tl2::ArchiveSystem> system = makeArchiveSystem();
    checkMergeable(*system, installed, patch, allowOlder);
    MergeProgress progress(console);
    const tl2::MergeResult result =
        tl2::mergePatchArchive(*system, installed.c_str(), patch.c_str(), progress);
    if (!result) {
        const bool patchAtFault = result.failure == tl2::MergeFailure::openPatch ||
                                  result.failure == tl2::MergeFailure::readPatch ||
                                  result.failure == tl2::MergeFailure::unmergeableEntry;
        // Only the merge reads the patch's index: a damaged one is named by
        // the rule it breaks.
        if (result.failure == tl2::MergeFailure::openPatch) {
            throw ToolError(patch,
                            failureText(result) + ": " + whyNotOpened(patch, OpenMode::read));
        }
        // The merge's own edit open refuses more than a read open (an index
        // out of order, shared runs): say which rule.
        if (result.failure == tl2::MergeFailure::openInstalled) {
            // One that no read open takes either is named as any command names it.
            static_cast<void>(openArchive(*system, installed, OpenMode::read));
            throw ToolError(installed,
                            failureText(result) + ": " + whyNotOpened(installed, OpenMode::edit));
        }
        throw ToolError(patchAtFault ? patch : installed, failureText(result));
    }
}

}  // namespace tl2arc
