// What an archive file holds as the library's own open sees it, for checks
// after a run that may have failed anywhere: the file is either refused, or
// every entry it lists reads back whole.
#pragma once

#include <tl2/archive.h>

#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>

#include "archive_builder.h"

namespace tl2::test {

using EntryKey = std::tuple<std::string, std::uint32_t, std::uint32_t>;  // name, type, language
using EntryTimestamps = std::map<EntryKey, std::uint64_t>;

struct ArchiveContents {
    std::uint32_t revision = 0;
    std::map<EntryKey, std::string> entries;

    friend bool operator==(const ArchiveContents&, const ArchiveContents&) = default;
};

// For test messages: the revision and each entry's key and size.
void PrintTo(const ArchiveContents& contents, std::ostream* out);

// Nothing when the read open refuses the file; an entry that cannot be read
// back holds "<unreadable>". Each entry's timestamp goes to timestamps when
// given.
std::optional<ArchiveContents> readArchiveContents(ArchiveSystem& system, const std::string& path,
                                                   EntryTimestamps* timestamps = nullptr);

// The records the index iterator of an open archive walks; -1 when no
// iterator can be made or a step fails.
int countRecords(Archive& archive);

// What the builder's archive holds.
ArchiveContents contentsOf(const ArchiveBuilder& builder);
EntryTimestamps timestampsOf(const ArchiveBuilder& builder);

// What a merge of patch into installed leaves: each entry of the patch over
// the installed one of its key, and the patch's revision.
ArchiveContents mergedContents(const ArchiveBuilder& installed, const ArchiveBuilder& patch);

}  // namespace tl2::test
