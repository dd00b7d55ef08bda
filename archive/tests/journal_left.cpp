/*
 * Runs recovery on a journal that a run left and holds the outcome against the success the run
 * reported; with no journal there is nothing to check.
 */
#include "journal_left.h"

#include <gtest/gtest.h>
#include <tl2/journal.h>
#include <tl2/platform/file.h>

#include "archive_builder.h"

namespace tl2::test {

void expectJournalLeftOnlyForRecovery(const std::string& path, bool succeeded,
                                      const FaultRun& fault) {
    if (!platform::pathExists((path + journalSuffix).c_str())) return;
    if (!succeeded) {
        EXPECT_NE(recoverJournal(path.c_str()), JournalRecovery::failed);
        return;
    }
    EXPECT_EQ(fault.kind, FaultKind::remove) << "a run that succeeded left its journal";
    // Taken before recovery, so that the comparison below shows a changed byte.
    const Bytes final = readFileBytes(path);
    EXPECT_EQ(recoverJournal(path.c_str()), JournalRecovery::committed);
    EXPECT_TRUE(readFileBytes(path) == final) << "recovery changed a finished archive";
}

}  // namespace tl2::test
