#include <tl2/raw_access.h>

#include <algorithm>

#include "journal/journal_format.h"

namespace tl2::raw {
namespace {

// Gives the record at offset this format's framing with a checksum that
// holds, when its payload lies inside journal; the offset behind it, or
// nothing.
std::optional<std::uint64_t> sealRecord(std::span<unsigned char> journal, std::uint64_t offset) {
    if (offset > journal.size() || journal.size() - offset < framingSize) return std::nullopt;
    const std::uint64_t length = get64(journal.data(), offset + 8);
    if (length > journal.size() - offset - framingSize) return std::nullopt;
    const std::uint32_t kind = get32(journal.data(), offset);
    RecordChecksum checksum(kind, length);
    checksum.add(journal.subspan(offset + framingSize, length));
    const Framing framing = encodeFraming(kind, length, checksum.value());
    std::copy(framing.begin(), framing.end(),
              journal.begin() + static_cast<std::ptrdiff_t>(offset));
    return offset + framingSize + length;
}

}  // namespace

void sealJournal(std::span<unsigned char> journal, const platform::FileIdentity& archive) {
    if (journal.size() >= framingSize + mergingStartSize) {
        MergingStart start = decodeMergingStart(journal.data() + framingSize);
        start.identity = archive;
        encodeMergingStart(start, journal.data() + framingSize);
    }
    const std::optional<std::uint64_t> compacting = sealRecord(journal, 0);
    if (!compacting) return;
    const std::optional<std::uint64_t> compactingEnd = sealRecord(journal, *compacting);
    if (!compactingEnd) return;
    const std::uint64_t marks = marksOffsetBehind(*compactingEnd);
    for (std::uint64_t slot = 0; slot < 2; ++slot) sealRecord(journal, markSlotOffset(marks, slot));
    sealRecord(journal, copyOffset(marks));
}

}  // namespace tl2::raw
