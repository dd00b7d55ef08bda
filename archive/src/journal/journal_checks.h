// What recovery checks in a journal before it plans or writes anything: the
// records it acts on are held to the structure rules that an edit open holds
// an archive to, and to the archive they lie beside. A journal that a patch
// folder brought, a disk damaged or another file left is refused here with
// its reason, never acted on.
#pragma once

#include <tl2/journal_refusal.h>
#include <tl2/platform/file.h>

#include <cstdint>
#include <span>
#include <vector>

#include "compaction/compaction_plan.h"
#include "format/format.h"
#include "journal/journal_format.h"

namespace tl2 {

// The journal was written for this very file: the same identity and the
// same creation time in its header.
JournalRefusal checkOwner(platform::File& archive, const JournalContents& contents);

// Before the change is undone: the saved original is an archive's, the
// archive is not shorter than where the change began, and the original index
// (in the archive before that point, saved in the journal from it on) is the
// one the journal's checksum names and passes every structure rule.
JournalRefusal checkRollBack(platform::File& archive, const JournalContents& contents);

// Before the compaction goes on: the index it started from, with the header
// it was written under, makes a plan of disjoint runs inside the data region.
JournalRefusal checkMergedIndex(const HeaderBytes& header, std::span<const IndexRecord> records);

// A compaction's result: the index passes as checkMergedIndex has it, and
// its runs fill the data region from the header to the index.
JournalRefusal checkPackedIndex(const HeaderBytes& header, std::span<const IndexRecord> records);

// The compaction's progress: at most every window done, and a saved copy only
// of a window that goes through one, exactly as large as that window's sources.
JournalRefusal checkProgress(const CompactionPlan& plan, std::uint64_t windowsDone,
                             const std::vector<unsigned char>* savedCopy);

}  // namespace tl2
