// A merge with one fuzzed side: a fuzzed patch into a small sound installed
// archive, or a small sound patch into a fuzzed installed archive (the first
// input byte chooses). Afterwards the installed archive is byte-identical to
// before when the merge was refused, or sound, packed and holding exactly
// what the merge must produce. Whether it may refuse follows from verify's
// verdict on the fuzzed side alone.
#include <tl2/merge.h>
#include <tl2/quiet_merge_observer.h>

#include <algorithm>
#include <string>

#include "archive_probe.h"
#include "fuzz_target.h"

namespace tl2::fuzz {
namespace {

constexpr std::size_t maxInput = 64 * 1024;

struct FixtureEntry {
    const char* name;
    std::uint32_t type;
    std::uint32_t language;
    const char* bytes;
};

Bytes makeArchive(ArchiveSystem& system, std::uint32_t revision,
                  std::initializer_list<FixtureEntry> entries) {
    const std::string path = scratchPath("fixture.arc");
    Archive* raw = nullptr;
    fuzzCheck(system.createEdit2(path.c_str(), &raw), "a fixture archive can be created");
    const Held<Archive> archive(raw);
    for (const FixtureEntry& entry : entries) {
        EntryWriter* writer = nullptr;
        fuzzCheck(archive->createEntry(entry.type, entry.name, 0, entry.language, &writer),
                  "a fixture entry can be created");
        const auto size = static_cast<std::uint32_t>(std::char_traits<char>::length(entry.bytes));
        std::uint32_t written = 0;
        fuzzCheck(writer->write(size, entry.bytes, &written) && written == size,
                  "a fixture entry can be written");
        writer->drop();
    }
    fuzzCheck(archive->setRevision(revision) && archive->flush(), "a fixture archive flushes");
    return readBytes(path);
}

// The sound sides, made once by the library itself.
struct Fixtures {
    Bytes installed;
    Bytes patch;
};

const Fixtures& fixtures(ArchiveSystem& system) {
    static const Fixtures made{
        makeArchive(system, 4,
                    {{"world", 1, 0x0407, "installed world"},
                     {"world", 1, 0x0409, "english world"},
                     {"sounds", 2, 0, "installed sounds"}}),
        makeArchive(system, 5, {{"world", 1, 0x0407, "patched world"}, {"maps", 3, 0, "new maps"}}),
    };
    return made;
}

// The installed entries after each patch entry in turn was entered: a name
// reaches the installed archive as a C string and a language as a LANGID; it
// replaces a record of the same key under the exact mask, which ignores the
// bits above 15 of a key (the commit writes them as zero).
std::vector<StoredEntry> mergedEntries(std::vector<StoredEntry> installed,
                                       const std::vector<StoredEntry>& patch) {
    for (const StoredEntry& entry : patch) {
        StoredEntry merged = entry;
        merged.record.name = toTextField(fromTextField(entry.record.name).c_str());
        merged.record.languageKey &= 0xFFFF;
        const auto same = std::find_if(installed.begin(), installed.end(), [&](const auto& e) {
            return compareRecords(e.record, merged.record, LanguageMaskExact) == 0;
        });
        if (same != installed.end()) {
            *same = merged;
        } else {
            installed.push_back(merged);
        }
    }
    sortIntoIndexOrder(installed);
    return installed;
}

bool storedAsWritten(const std::vector<StoredEntry>& entries) {
    return std::all_of(entries.begin(), entries.end(),
                       [](const StoredEntry& e) { return e.record.compression == 0; });
}

// Only the fuzzed side can make the merge refuse: a patch that no read open
// accepts or that holds an entry with a compression id, or an installed
// archive that no edit open accepts.
MergeFailure expectedFailure(bool fuzzedPatch, const std::string& installedPath,
                             const std::string& patchPath) {
    if (!fuzzedPatch) {
        return verifyVerdict(installedPath).editable ? MergeFailure::none
                                                     : MergeFailure::openInstalled;
    }
    if (!verifyVerdict(patchPath).readable) return MergeFailure::openPatch;
    return storedAsWritten(storedEntries(readBytes(patchPath))) ? MergeFailure::none
                                                                : MergeFailure::unmergeableEntry;
}

}  // namespace

void runMerge(Input input) {
    if (input.size() <= headerSize || input.size() > maxInput) return;
    const Held<ArchiveSystem> system = startLibrary();
    const Fixtures& sound = fixtures(*system);
    const bool fuzzedPatch = input[0] % 2 == 0;
    const Bytes fuzzed(input.begin() + 1, input.end());
    const Bytes& installedBefore = fuzzedPatch ? sound.installed : fuzzed;
    const Bytes& patch = fuzzedPatch ? fuzzed : sound.patch;
    const std::string installedPath = scratchPath("installed.arc");
    const std::string patchPath = scratchPath("patch.arc");
    writeBytes(installedPath, installedBefore);
    writeBytes(patchPath, patch);

    const MergeFailure expected = expectedFailure(fuzzedPatch, installedPath, patchPath);
    QuietMergeObserver observer;
    const MergeResult result =
        mergePatchArchive(*system, installedPath.c_str(), patchPath.c_str(), observer);
    fuzzCheck(result.failure == expected,
              "the merge refuses exactly what it cannot merge, at the step that shows it");
    if (!result) {
        fuzzCheck(readBytes(installedPath) == installedBefore,
                  "a refused merge leaves the installed archive byte-identical");
        return;
    }
    fuzzCheck(soundAndPacked(installedPath), "a merged archive is sound and packed");
    const Bytes after = readBytes(installedPath);
    fuzzCheck(storedHeader(after).revision == storedHeader(patch).revision,
              "a merged archive takes the patch's revision");
    fuzzCheck(sameEntries(storedEntries(after),
                          mergedEntries(storedEntries(installedBefore), storedEntries(patch))),
              "a merged archive holds its entries with the patch's entered over them");
}

}  // namespace tl2::fuzz
