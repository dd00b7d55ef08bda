/*
 * Runs one merge with its file changes recorded, then replays ever longer prefixes of them to get
 * the archive and journal bytes that a kill at each point would leave. The states are sorted by
 * whether the journal already holds a complete compacting or in-place record. Points where either
 * file is absent, or the merging record is not yet framed, are left out.
 */
#include "killed_merge.h"

#include <tl2/journal.h>
#include <tl2/merge.h>
#include <tl2/platform/change_recording.h>
#include <tl2/platform/file.h>
#include <tl2/quiet_merge_observer.h>

#include <stdexcept>

#include "journal/journal_format.h"

namespace tl2::test {
namespace {

bool holdsCompactingRecord(const Bytes& journal) {
    const std::size_t at = mergingRecordLength(journal);
    if (journal.size() < at + framingSize) return false;
    const std::uint32_t kind = get32(journal.data(), at);
    // A record with part of its payload still unwritten does not count: if it declares 100 bytes,
    // at least 100 must follow its framing.
    return (kind == compactingKind || kind == inPlaceKind) &&
           get64(journal.data(), at + 8) <= journal.size() - at - framingSize;
}

}  // namespace

std::size_t mergingRecordLength(const Bytes& journal) {
    // A journal too short for the framing counts whole, which makes the size check in
    // holdsCompactingRecord return false.
    return journal.size() < framingSize ? journal.size() : framingSize + get64(journal.data(), 8);
}

KilledMerges killedMerges(ArchiveSystem& system, const ArchiveBuilder& installed,
                          const ArchiveBuilder& patch, const std::string& installedPath,
                          const std::string& patchPath) {
    KilledMerges killed{installed.bytes(), {}, {}, {}};
    installed.writeTo(installedPath);
    patch.writeTo(patchPath);
    const std::string journalPath = installedPath + journalSuffix;
    platform::deleteFile(journalPath.c_str());  // one that an earlier use left
    QuietMergeObserver observer;
    platform::startRecordingChanges();
    const bool merged = static_cast<bool>(
        mergePatchArchive(system, installedPath.c_str(), patchPath.c_str(), observer));
    // Stopped before the result is checked, so the throw below does not leave recording switched
    // on.
    const std::vector<platform::FileChange> changes = platform::stopRecordingChanges();
    if (!merged) throw std::runtime_error("the merge to kill fails on its own");
    killed.after = readFileBytes(installedPath);

    const platform::FileContents start = {{installedPath, killed.before},
                                          {journalPath, std::nullopt}};
    // Neither the untouched files nor the finished merge is included: 5 changes give the counts 1
    // to 4.
    for (std::size_t count = 1; count < changes.size(); ++count) {
        platform::FileContents files = platform::filesAfterKill(start, changes, count);
        const auto& journal = files.at(journalPath);
        if (!journal || !files.at(installedPath)) continue;
        KilledMerge state{*files.at(installedPath), *journal};
        // Still being written: the merging record's framing goes last.
        if (state.journal.size() < framingSize || get32(state.journal.data(), 0) != mergingKind) {
            continue;
        }
        (holdsCompactingRecord(state.journal) ? killed.compacting : killed.merging)
            .push_back(std::move(state));
    }
    return killed;
}

}  // namespace tl2::test
