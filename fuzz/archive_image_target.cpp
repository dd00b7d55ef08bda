// Any bytes as an archive file: verify and each open agree on it; an opened
// archive hands out exactly the records and bytes the file holds; a refused
// open leaves the file as it was; and an edit (a commit, a delete, flushes
// and a compaction) leaves a sound, packed archive holding what it must.
#include <algorithm>
#include <string>

#include "archive_probe.h"
#include "fuzz_target.h"

namespace tl2::fuzz {
namespace {

// Big enough for a few entries and a few dozen records; larger inputs only
// make each run slower.
constexpr std::size_t maxInput = 64 * 1024;

const char newName[] = "fuzz-new";
constexpr std::uint32_t newType = 7;
constexpr std::uint32_t newLanguage = 0x0407;

// A record that the public interface can name again: its name survives the
// trip through a C string and its key through a LANGID.
bool nameable(const IndexRecord& record) {
    return toTextField(fromTextField(record.name).c_str()) == record.name &&
           record.languageKey <= 0xFFFF;
}

std::vector<StoredEntry> editArchive(Archive& archive, std::vector<StoredEntry> entries,
                                     Input input) {
    // A commit of new bytes, replacing an entry of that key if there is one.
    EntryWriter* writer = nullptr;
    fuzzCheck(archive.createEntry(newType, newName, 0, newLanguage, &writer),
              "an edit open creates an entry");
    const Bytes bytes(input.begin(), input.begin() + std::min<std::size_t>(input.size(), 100));
    std::uint32_t written = 0;
    fuzzCheck(writer->write(static_cast<std::uint32_t>(bytes.size()), bytes.data(), &written) &&
                  written == bytes.size(),
              "a writer takes every byte");
    writer->drop();

    // It replaces a record of the same key under the exact mask, which
    // ignores the bits above 15 of a key (the commit writes them as zero).
    IndexRecord probe;
    probe.name = toTextField(newName);
    probe.type = newType;
    probe.languageKey = toLanguageKey(newLanguage);
    const auto matches = [&](const StoredEntry& e) {
        return compareRecords(e.record, probe, LanguageMaskExact) == 0;
    };
    std::erase_if(entries, matches);
    StoredEntry created{probe, bytes};
    created.record.size = static_cast<std::uint32_t>(bytes.size());

    // The first entry that can be named is deleted.
    const auto doomed = std::find_if(entries.begin(), entries.end(),
                                     [](const StoredEntry& e) { return nameable(e.record); });
    if (doomed != entries.end()) {
        const IndexRecord& record = doomed->record;
        fuzzCheck(archive.deleteEntry(record.type, fromTextField(record.name).c_str(),
                                      fromLanguageKey(record.languageKey)),
                  "an entry that is there can be deleted");
        entries.erase(doomed);
    }
    fuzzCheck(archive.flush(), "a flush succeeds");
    fuzzCheck(archive.compress(ignoreCompactionPlace, nullptr), "a compaction succeeds");
    fuzzCheck(archive.flush(), "a flush after the compaction succeeds");

    // The new entry's timestamp is the commit's time: take it from the archive.
    const std::vector<StoredEntry> now = entriesThroughLibrary(archive);
    const auto found = std::find_if(now.begin(), now.end(), matches);
    fuzzCheck(found != now.end(), "the committed entry is in the index");
    created.record.timestamp = found->record.timestamp;
    entries.push_back(created);
    sortIntoIndexOrder(entries);
    return entries;
}

}  // namespace

void runArchiveImage(Input input) {
    // Shorter files are refused by the first read of every open (the unit
    // tests show it), and the header read retries them for 40 ms each.
    if (input.size() < headerSize || input.size() > maxInput) return;
    const std::string path = scratchPath("image.arc");
    const Bytes original(input.begin(), input.end());
    writeBytes(path, original);
    const Verdict verdict = verifyVerdict(path);
    const Held<ArchiveSystem> system = startLibrary();

    for (const OpenMode mode : allOpenModes) {
        writeBytes(path, original);
        Held<Archive> archive = openArchive(*system, mode, path);
        fuzzCheck((archive != nullptr) == verdict.accepts(mode), "verify and the open agree");
        if (!archive) {
            fuzzCheck(readBytes(path) == original, "a refused open leaves the file as it was");
            continue;
        }
        const std::vector<StoredEntry> stored = storedEntries(original);
        fuzzCheck(sameEntries(entriesThroughLibrary(*archive), asHandedOut(stored)),
                  "the library hands out the records and bytes the file holds");
        if (mode != OpenMode::edit) {
            archive.reset();
            fuzzCheck(readBytes(path) == original, "a read open leaves the file as it was");
            continue;
        }
        const std::vector<StoredEntry> expected = editArchive(*archive, stored, input);
        archive.reset();
        fuzzCheck(soundAndPacked(path), "an edited archive is sound and packed");
        fuzzCheck(sameEntries(storedEntries(readBytes(path)), expected),
                  "an edited archive holds its old entries, the new one, and not the deleted one");
    }
}

}  // namespace tl2::fuzz
