/*
 * Finds what changed between two archives by indexing OLD in a map, then walking NEW once and
 * comparing the bytes of each entry found in both. fillPatch does this for both public functions:
 * compareArchives passes no patch, so it only counts and lists, while writePatchArchive also has
 * each added or changed entry copied. OLD's entries are marked as NEW's walk meets them, so the
 * removed ones are known only after it ends. Failures are thrown as ToolError, and
 * writePatchArchive deletes its unfinished file before passing them on.
 */
#include "patch_archive.h"

#include <tl2/platform/file.h>

#include <cstring>
#include <map>
#include <tuple>
#include <vector>

#include "tool_error.h"

namespace tl2arc {
namespace {

using Key = std::tuple<std::string, std::uint32_t, std::uint32_t>;

// Size, timestamp and compression stay out of the key, so entries that differ only in these still
// pair up.
Key keyOf(const EntryInfo& entry) {
    return {entry.name, entry.type, entry.language};
}

// An iterator that can be sent to any position of its index.
class IndexCursor {
public:
    IndexCursor(tl2::Archive& archive, const std::string& path) : path_(path) {
        tl2::IndexIterator* raw = nullptr;
        if (!archive.createIndexIterator(&raw)) throw ToolError(path, "cannot walk the index");
        iterator_.reset(raw);
    }

    // move takes a distance, not a position: going from 5 to 2 asks for -3. position_ therefore
    // has to match where the iterator stands, and changes only after a move succeeds. Each call
    // moves the one shared iterator, so a reference from an earlier call then stands on the new
    // entry.
    tl2::IndexIterator& at(std::int32_t position) {
        if (!iterator_->move(position - position_)) throw ToolError(path_, "cannot walk the index");
        position_ = position;
        return *iterator_;
    }

private:
    std::string path_;
    Held<tl2::IndexIterator> iterator_;
    std::int32_t position_ = 0;
};

struct OldEntry {
    EntryInfo info;
    // The entry's place in OLD's walk, counted from 0, which IndexCursor::at needs to get back to
    // it.
    std::int32_t position = 0;
    bool inNew = false;
};

std::map<Key, OldEntry> indexEntries(tl2::Archive& archive, const std::string& path) {
    std::map<Key, OldEntry> entries;
    std::int32_t position = 0;
    forEachEntry(archive, path, [&](tl2::IndexIterator&, const EntryInfo& entry) {
        // Should a key occur twice, the later entry replaces the earlier, and the count still
        // advances so that positions stay true.
        entries[keyOf(entry)] = {entry, position++, false};
    });
    return entries;
}

// Reads both entries piece by piece; false at the first difference.
bool sameBytes(tl2::EntryReader& a, tl2::EntryReader& b, const std::string& pathA,
               const std::string& pathB) {
    constexpr std::uint32_t piece = 65536;
    std::vector<char> bufferA(piece);
    std::vector<char> bufferB(piece);
    for (;;) {
        std::uint32_t gotA = 0;
        std::uint32_t gotB = 0;
        if (!a.read(piece, bufferA.data(), &gotA)) throw ToolError(pathA, "cannot read an entry");
        if (!b.read(piece, bufferB.data(), &gotB)) throw ToolError(pathB, "cannot read an entry");
        // Counts are compared first, so memcmp never looks past what both reads filled. With 65546
        // bytes against 65536, the first round matches and the second gets 10 against 0, a
        // difference.
        if (gotA != gotB || std::memcmp(bufferA.data(), bufferB.data(), gotA) != 0) return false;
        // Both ended together without a difference; two empty entries are equal in the first
        // round.
        if (gotA == 0) return true;
    }
}

void copyInto(tl2::Archive& patch, const std::string& patchPath, tl2::IndexIterator& iterator,
              const EntryInfo& entry, const std::string& newPath) {
    // Opens a reader of its own, because the one used for comparing has already moved through the
    // data.
    const Held<tl2::EntryReader> reader = openCurrent(iterator, entry, newPath);
    tl2::NewEntry copy = startEntry(patch, entry, patchPath);
    readEntry(*reader, entry.size, newPath, [&](const char* data, std::uint32_t count) {
        writeEntry(copy.writer(), data, count, patchPath);
    });
    commitEntry(copy, entry.timestamp, patchPath);
}

// Compares each entry of NEW with OLD's and, when a patch is given, copies
// it there when OLD lacks it or holds other bytes.
void fillPatch(tl2::ArchiveSystem& system, tl2::Archive& oldOne, const std::string& oldArchive,
               tl2::Archive& newOne, const std::string& newArchive, tl2::Archive* patch,
               const std::string& patchPath, PatchArchiveSummary& summary) {
    // If OLD holds A, B and C, and NEW holds the same A, another B and a new D, then equal is 1, B
    // is changed, D is added, C is removed, and a patch gets B and D.
    std::map<Key, OldEntry> oldEntries = indexEntries(oldOne, oldArchive);
    IndexCursor oldCursor(oldOne, oldArchive);
    forEachEntry(newOne, newArchive, [&](tl2::IndexIterator& iterator, const EntryInfo& entry) {
        // Checked before the lookup, so such an entry stops a plain comparison too, even if OLD
        // holds the same bytes.
        if (entry.compression != 0) {
            throw ToolError(newArchive,
                            "entry " + describeEntry(entry) + " is stored with compression " +
                                std::to_string(entry.compression) + ", which a merge cannot copy");
        }
        const auto old = oldEntries.find(keyOf(entry));
        if (old != oldEntries.end()) {
            // Marked before the bytes are compared, since an equal entry returns early and would
            // otherwise be listed as removed.
            old->second.inNew = true;
            const Held<tl2::EntryReader> newReader = openCurrent(iterator, entry, newArchive);
            allowStoredBytes(system, old->second.info.compression);
            const Held<tl2::EntryReader> oldReader =
                openCurrent(oldCursor.at(old->second.position), old->second.info, oldArchive);
            // Only bytes count: an entry whose timestamp alone differs is equal and is not copied.
            if (sameBytes(*oldReader, *newReader, oldArchive, newArchive)) {
                ++summary.equal;
                return;
            }
            summary.changed.push_back({entry, old->second.info.size});
        } else {
            summary.added.push_back(entry);
        }
        if (patch != nullptr) copyInto(*patch, patchPath, iterator, entry, newArchive);
    });
    // Removed entries come out in key order, by name, type and language; added and changed ones
    // keep the order of NEW's walk.
    for (const auto& [key, old] : oldEntries) {
        if (!old.inNew) summary.removed.push_back(old.info);
    }
}

std::uint32_t revisionOf(tl2::Archive& archive, const std::string& path) {
    std::uint32_t revision = 0;
    if (!archive.getRevision(&revision)) throw ToolError(path, "cannot read the header");
    return revision;
}

}  // namespace

PatchArchiveSummary compareArchives(tl2::ArchiveSystem& system, const std::string& oldArchive,
                                    const std::string& newArchive) {
    const Held<tl2::Archive> oldOne = openArchive(system, oldArchive, OpenMode::read);
    const Held<tl2::Archive> newOne = openArchive(system, newArchive, OpenMode::read);
    PatchArchiveSummary summary;
    summary.oldRevision = revisionOf(*oldOne, oldArchive);
    summary.revision = revisionOf(*newOne, newArchive);
    fillPatch(system, *oldOne, oldArchive, *newOne, newArchive, nullptr, "", summary);
    return summary;
}

PatchArchiveSummary writePatchArchive(tl2::ArchiveSystem& system, const std::string& oldArchive,
                                      const std::string& newArchive, const std::string& patchPath,
                                      std::optional<std::uint32_t> revision) {
    const Held<tl2::Archive> oldOne = openArchive(system, oldArchive, OpenMode::read);
    const Held<tl2::Archive> newOne = openArchive(system, newArchive, OpenMode::read);
    PatchArchiveSummary summary;
    summary.oldRevision = revisionOf(*oldOne, oldArchive);
    // NEW's header is read even when a revision is given, so an unreadable one fails here either
    // way.
    summary.revision = revision.value_or(revisionOf(*newOne, newArchive));
    // Created after both inputs are open and their headers read, so a failure there never touches
    // patchPath.
    Held<tl2::Archive> patch = createArchive(system, patchPath);
    try {
        fillPatch(system, *oldOne, oldArchive, *newOne, newArchive, patch.get(), patchPath,
                  summary);
        if (!patch->setRevision(summary.revision) || !patch->flush()) {
            throw ToolError(patchPath, "cannot write the patch archive");
        }
    } catch (...) {
        // A half-made patch must never be applied.
        patch.reset();
        // The archive is released first because Windows can refuse to delete an open file.
        tl2::platform::deleteFile(patchPath.c_str());
        throw;
    }
    return summary;
}

std::string removedEntryWarning(const EntryInfo& entry, const std::string& newArchive) {
    return "entry " + describeEntry(entry) + " is not in " + newArchive +
           "; a merge cannot remove it";
}

}  // namespace tl2arc
