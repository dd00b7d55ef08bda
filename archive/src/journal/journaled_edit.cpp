/*
 * Runs a caller's edit on an open archive under a journal begun beforehand, and recovers from that
 * journal when the edit throws or is not committed.
 */
#include <tl2/journal.h>

#include <memory>

#include "file/archive_file.h"
#include "journal/journal.h"

namespace tl2 {
namespace {

// Flushed and on the disk, so that the change may be committed.
bool flushAndSync(Archive& archive) {
    return archive.flush() && dynamic_cast<ArchiveFile&>(archive).sync();
}

}  // namespace

JournaledEditResult editUnderJournal(const char* path, Held<Archive> archive,
                                     const std::function<void(Archive&)>& edit) {
    auto* file = dynamic_cast<ArchiveFile*>(archive.get());
    const std::unique_ptr<Journal> journal =
        file != nullptr ? Journal::begin(path, *file, Journal::Changes::fromTheIndex) : nullptr;
    // Also the result for an archive that is not an ArchiveFile; the edit has not run.
    if (!journal) return JournaledEditResult::journalNotWritten;
    bool committed = false;
    try {
        edit(*archive);
        committed = flushAndSync(*archive) && journal->commit(*file);
    } catch (...) {
        // Released before recovery, so that the release cannot write to the file afterwards.
        archive.reset();
        static_cast<void>(journal->recover());
        throw;
    }
    archive.reset();
    if (!committed) {
        // The caller gets notWritten whether or not this recovery succeeds.
        static_cast<void>(journal->recover());
        return JournaledEditResult::notWritten;
    }
    return JournaledEditResult::done;
}

}  // namespace tl2
