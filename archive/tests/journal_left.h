// What a journal left beside an archive after a run may mean: a run that
// failed leaves one for recovery; a merge or compaction that succeeded leaves
// one only where its removal failed, and recovering that one finishes the
// change again, to the bytes already there.
#pragma once

#include <tl2/fault_sweep.h>

#include <string>

namespace tl2::test {

// Recovers the journal of the archive at path, if there is one, and checks
// it against what the run reported.
void expectJournalLeftOnlyForRecovery(const std::string& path, bool succeeded,
                                      const FaultRun& fault);

}  // namespace tl2::test
