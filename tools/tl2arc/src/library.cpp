/*
 * Wraps the archive library's calls so that a failure becomes a ToolError with a path and a
 * reason, and what the library hands out is held by an owning object. A caller starts with
 * makeArchiveSystem, opens or creates an archive through it, and walks the records with
 * forEachEntry. Entry bytes come in through openCurrent and readEntry; they go out through
 * startEntry, writeEntry and commitEntry, in that order. Only when an open has failed is the file
 * examined again to find the reason. The pass-through compression handler and the debug sink are
 * the state shared across the process.
 */
#include "library.h"

#include <fmt/format.h>
#include <tl2/journal.h>
#include <tl2/platform/file.h>
#include <tl2/platform/system.h>

#include <utility>
#include <vector>

#include "archive_image.h"
#include "language_text.h"
#include "name_text.h"
#include "structure_check.h"
#include "tool_error.h"

namespace tl2arc {
namespace {

// Both the buffer's size and the count asked of each read in readEntry, so the two cannot drift
// apart.
constexpr std::uint32_t pieceSize = 65536;

// Hands the library's own streams back unwrapped: the tool copies the stored
// bytes of an entry whatever encoding they are in. Lives as long as the
// process; its references are not counted.
class StoredBytesHandler final : public tl2::CompressionHandler {
public:
    void hold() override {}
    void drop() override {}
    bool wrapWriter(tl2::EntryWriter* raw, tl2::EntryWriter** wrapped) override {
        *wrapped = raw;
        return true;
    }
    bool wrapReader(tl2::EntryReader* raw, tl2::EntryReader** wrapped) override {
        *wrapped = raw;
        return true;
    }
};

StoredBytesHandler storedBytesHandler;

// The text in what is the whole reason the user sees, so it names the step that failed rather than
// the library call.
void require(bool result, const std::string& path, const char* what) {
    if (!result) throw ToolError(path, what);
}

void ignoreDebugLine(const char* /*line*/, void* /*context*/) {}

}  // namespace

// No file is involved yet, so the tool's own name stands where the error otherwise carries a path.
Held<tl2::ArchiveSystem> makeArchiveSystem() {
    tl2::ArchiveSystem* system = nullptr;
    if (!tl2::getArchiveSystem(&system)) throw ToolError("tl2arc", "cannot start the library");
    return Held<tl2::ArchiveSystem>(system);
}

// Checks first whether the journal can be applied, since advising a repair would be no help with
// one that is refused. It does not test that a journal exists; whyNotOpened asks hasJournal before
// calling it.
std::string pendingJournalText(const std::string& path) {
    const tl2::JournalRefusal refusal = tl2::checkJournal(path.c_str());
    if (refusal != tl2::JournalRefusal::none) {
        return fmt::format(
            "the journal {}{} of an interrupted merge, edit or compaction cannot be applied: {}",
            path, tl2::journalSuffix, tl2::describeJournalRefusal(refusal));
    }
    return fmt::format(
        "an interrupted merge, edit or compaction is pending in {}{}: run \"tl2arc repair\" on "
        "the archive first",
        path, tl2::journalSuffix);
}

// Works from the file as it is after the failed open, going from the plainest reason to the least
// certain: a missing file, no archive, a pending journal, a structural problem, and last a file
// that looks sound but could not be had.
std::string whyNotOpened(const std::string& path, OpenMode mode) {
    if (!tl2::platform::pathExists(path.c_str())) return "no such file";
    try {
        // Problems that refuse every open come first, so the first one is the
        // reason in either mode.
        const StructureReport report = checkStructure(readArchiveImage(path), 1);
        // The mode decides: an archive that is readable but not editable is refused for editing
        // only, and a failed read of it falls through to the last message.
        const bool refused = mode == OpenMode::edit ? !report.editable : !report.readable;
        // This return and the one for an unsound archive take the first problem, so a report that
        // leads to either must hold at least one.
        if (!report.archive) return report.problems.front();  // says "not an archive"
        // Part way through a merge's last steps the archive is refused until
        // the journal has been applied.
        if (refused && tl2::hasJournal(path.c_str())) return pendingJournalText(path);
        if (refused) return "not a sound archive: " + report.problems.front();
    } catch (const ToolError& error) {
        // Returned, not thrown on, so that openArchive still raises a single error with this as
        // its cause.
        return error.cause();
    }
    return mode == OpenMode::edit ? "cannot open the archive for editing (in use or read-only)"
                                  : "cannot open the archive (in use)";
}

// Only the exact text "-" is refused, so "./-" passes and reaches a file of that name. A null what
// selects the wording for archives and must not reach the format call below.
void refuseStandardStream(const std::string& path, const char* what) {
    if (path != "-") return;
    if (what == nullptr) {
        throw ToolError(path,
                        "an archive is read and written in place, not through standard input or "
                        "output; give its path (./- for a file named -)");
    }
    throw ToolError(path, fmt::format("{} cannot be standard input or output; give its path "
                                      "(./- for one named -)",
                                      what));
}

Held<tl2::Archive> openArchive(tl2::ArchiveSystem& system, const std::string& path, OpenMode mode) {
    refuseStandardStream(path);
    tl2::Archive* archive = nullptr;
    const bool opened = mode == OpenMode::edit ? system.openEdit2(path.c_str(), &archive)
                                               : system.openRead(path.c_str(), &archive);
    // The diagnosis reads the file again, a cost that only a failed open pays.
    if (!opened) throw ToolError(path, whyNotOpened(path, mode));
    return Held<tl2::Archive>(archive);
}

Held<tl2::Archive> createArchive(tl2::ArchiveSystem& system, const std::string& path) {
    refuseStandardStream(path);
    tl2::Archive* archive = nullptr;
    if (!system.createEdit2(path.c_str(), &archive)) {
        throw ToolError(path, "cannot create the archive (in use, or the folder is missing)");
    }
    return Held<tl2::Archive>(archive);
}

// One handler object serves every compression id, which works because it keeps no state. Id 0 gets
// no handler.
void allowStoredBytes(tl2::ArchiveSystem& system, std::uint32_t compression) {
    if (compression != 0) system.setCompressionHandler(compression, &storedBytesHandler);
}

std::string describeEntry(const EntryInfo& entry) {
    return nameToText(entry.name) + " of type " + std::to_string(entry.type) + " and language " +
           languageText(entry.language);
}

// The getters are chained, so the first that fails ends the reading and no half-filled record is
// returned.
EntryInfo currentEntry(tl2::IndexIterator& iterator, const std::string& path) {
    EntryInfo entry;
    char name[nameFieldSize];
    require(iterator.getName(name) && iterator.getType(&entry.type) &&
                iterator.getLanguage(&entry.language) && iterator.getSize(&entry.size) &&
                iterator.getTimestamp(&entry.timestamp) &&
                iterator.getCompression(&entry.compression),
            path, "cannot read a record of the index");
    entry.name = nameFromField(name);
    return entry;
}

// The end is tested before the first visit, so an empty index calls visit not at all. A visitor
// must leave the iterator on the record it was given: the step to the next one starts from there,
// and moving it would skip records. If visit throws, the walk ends and the exception passes on.
void forEachEntry(tl2::Archive& archive, const std::string& path,
                  const std::function<void(tl2::IndexIterator&, const EntryInfo&)>& visit) {
    tl2::IndexIterator* raw = nullptr;
    require(archive.createIndexIterator(&raw), path, "cannot walk the index");
    const Held<tl2::IndexIterator> iterator(raw);
    while (!iterator->eof()) {
        visit(*iterator, currentEntry(*iterator, path));
        require(iterator->move(1), path, "cannot walk the index");
    }
}

// Opens whatever record the iterator stands on; entry serves only to name it in the error, so the
// two must match.
Held<tl2::EntryReader> openCurrent(tl2::IndexIterator& iterator, const EntryInfo& entry,
                                   const std::string& path) {
    tl2::EntryReader* reader = nullptr;
    if (!iterator.open(&reader)) {
        throw ToolError(path, "cannot open entry " + nameToText(entry.name));
    }
    return Held<tl2::EntryReader>(reader);
}

// A read may return less than a full piece; only a count of zero ends the loop. With full pieces,
// 150000 bytes arrive as 65536, 65536 and 18928, then 0. The buffer is reused, so consume must not
// keep the pointer. The total is checked after the last piece, so consume has already had the
// bytes when a wrong size throws.
void readEntry(tl2::EntryReader& reader, std::uint32_t expectedSize, const std::string& path,
               const std::function<void(const char* data, std::uint32_t count)>& consume) {
    std::vector<char> piece(pieceSize);
    std::uint64_t total = 0;
    for (;;) {
        std::uint32_t got = 0;
        require(reader.read(pieceSize, piece.data(), &got), path, "cannot read an entry");
        if (got == 0) break;
        total += got;
        consume(piece.data(), got);
    }
    require(total == expectedSize, path, "an entry ends before its recorded size");
}

void writeEntry(tl2::EntryWriter& writer, const char* data, std::uint32_t count,
                const std::string& path) {
    std::uint32_t written = 0;
    // A short write counts as a failure even when the library reports success; the rest is not
    // tried again.
    require(writer.write(count, data, &written) && written == count, path, "cannot write an entry");
}

tl2::NewEntry startEntry(tl2::Archive& archive, const EntryInfo& entry, const std::string& path) {
    // The name is passed on as a C string, which would end at a zero byte: "AB", zero, "C" would
    // be stored as "AB".
    if (!storableName(entry.name)) {
        throw ToolError(path, "the name " + nameToText(entry.name) +
                                  " holds a zero byte, which an archive cannot be given");
    }
    tl2::EntryWriter* writer = nullptr;
    if (!archive.createEntry(entry.type, entry.name.c_str(), entry.compression, entry.language,
                             &writer)) {
        throw ToolError(path, "cannot start entry " + nameToText(entry.name));
    }
    return tl2::NewEntry(writer);
}

void commitEntry(tl2::NewEntry& created, std::uint64_t timestamp, const std::string& path) {
    // A timestamp that cannot be set throws here, before the commit, so the entry is not committed
    // with a wrong time.
    require(created.setTimestamp(timestamp), path, "cannot set a timestamp");
    created.commit();
}

QuietLibrary::QuietLibrary() {
    tl2::platform::setDebugSink(ignoreDebugLine, nullptr);
}

// Clears the sink rather than restoring an earlier one, so two of these objects should not
// overlap: the first to go would end the quiet for both.
QuietLibrary::~QuietLibrary() {
    tl2::platform::setDebugSink(nullptr, nullptr);
}

}  // namespace tl2arc
