// Recovery over a fuzzed journal beside a fuzzed archive. The input is a
// byte of options, the archive's length (two bytes, little-endian), the
// archive and then the journal. With the options' lowest bit set, the
// journal names the archive's file as its own and the checksum of every
// record where recovery looks for one is made to hold, as in a journal made
// for this very file, so that mutations reach the checks behind the file's
// identity and the checksums. Recovery either refuses, with a cause, leaving
// the archive byte for byte as it was and the journal in place; or drops a
// journal torn before the archive changed, or one beside an archive without
// the journal's mark, leaving the archive as it was; or leaves an archive
// that every structure rule accepts, packed when it finished a compaction.
#include <tl2/journal.h>
#include <tl2/platform/file.h>
#include <tl2/raw_access.h>

#include "archive_probe.h"
#include "fuzz_target.h"
#include "scratch_folder.h"

namespace tl2::fuzz {
namespace {

constexpr std::size_t maxInput = 64 * 1024;

// The identity of the file at path, or none.
platform::FileIdentity identityOf(const std::string& path) {
    platform::FileIdentity identity;
    const auto file =
        platform::File::open(path.c_str(), platform::Access::read, platform::Share::read,
                             platform::Disposition::openExisting);
    fuzzCheck(file && file->identity(&identity), "the archive's identity can be read");
    return identity;
}

}  // namespace

void runJournal(Input input) {
    if (input.size() < 3 || input.size() > maxInput) return;
    const bool sealed = (input[0] & 1) != 0;
    const std::size_t archiveSize = input[1] | std::size_t{input[2]} << 8;
    if (archiveSize > input.size() - 3) return;
    const Bytes archive(input.begin() + 3, input.begin() + 3 + archiveSize);
    Bytes journal(input.begin() + 3 + archiveSize, input.end());
    const std::string archivePath = scratchPath("installed.arc");
    const std::string journalPath = archivePath + journalSuffix;
    writeBytes(archivePath, archive);
    if (sealed) raw::sealJournal(journal, identityOf(archivePath));
    writeBytes(journalPath, journal);

    JournalRefusal refusal = JournalRefusal::none;
    const JournalRecovery recovery = recoverJournal(archivePath.c_str(), &refusal);
    const Bytes after = readBytes(archivePath);
    switch (recovery) {
        case JournalRecovery::failed:
            fuzzCheck(refusal != JournalRefusal::none, "a refusal says why");
            fuzzCheck(after == archive, "a refused journal leaves the archive byte-identical");
            fuzzCheck(readBytes(journalPath) == journal, "a refused journal stays as it was");
            return;
        case JournalRecovery::discarded:
            fuzzCheck(after == archive, "a discarded journal had not changed the archive");
            break;
        case JournalRecovery::committed:
            fuzzCheck(after == archive, "an archive without the journal's mark is left as it is");
            break;
        case JournalRecovery::rolledBack:
            fuzzCheck(verifyVerdict(archivePath).editable,
                      "an archive rolled back passes every structure rule");
            break;
        case JournalRecovery::rolledForward:
            fuzzCheck(soundAndPacked(archivePath),
                      "an archive rolled forward passes every structure rule, packed");
            break;
        case JournalRecovery::nothingPending:
            fuzzCheck(false, "the journal written beside the archive is found");
    }
    fuzzCheck(refusal == JournalRefusal::none, "a recovery that went ahead names no refusal");
}

}  // namespace tl2::fuzz
