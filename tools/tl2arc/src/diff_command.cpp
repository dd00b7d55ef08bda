// diff: a patch archive that holds the entries of NEW that OLD lacks or holds
// with other bytes, with NEW's timestamps, so that merging it into OLD makes
// OLD hold NEW's entries. Entries of OLD that NEW lacks cannot be removed by
// a merge; they are named on the error stream.
#include <fmt/format.h>
#include <fmt/ostream.h>
#include <tl2/platform/file.h>

#include <cstring>
#include <map>
#include <tuple>
#include <vector>

#include "commands.h"
#include "library.h"
#include "name_text.h"
#include "progress_bar.h"
#include "tool_error.h"

namespace tl2arc {
namespace {

using Key = std::tuple<std::string, std::uint32_t, std::uint32_t>;

Key keyOf(const EntryInfo& entry) {
    return {entry.name, entry.type, entry.language};
}

std::string describe(const EntryInfo& entry) {
    return fmt::format("{} of type {} and language {:04X}", nameToText(entry.name), entry.type,
                       entry.language);
}

// An iterator that can be sent to any position of its index.
class IndexCursor {
public:
    IndexCursor(tl2::Archive& archive, const std::string& path) : path_(path) {
        tl2::IndexIterator* raw = nullptr;
        if (!archive.createIndexIterator(&raw)) throw ToolError(path, "cannot walk the index");
        iterator_.reset(raw);
    }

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
    std::int32_t position = 0;
    bool inNew = false;
};

std::map<Key, OldEntry> indexEntries(tl2::Archive& archive, const std::string& path) {
    std::map<Key, OldEntry> entries;
    std::int32_t position = 0;
    forEachEntry(archive, path, [&](tl2::IndexIterator&, const EntryInfo& entry) {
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
        if (gotA != gotB || std::memcmp(bufferA.data(), bufferB.data(), gotA) != 0) return false;
        if (gotA == 0) return true;
    }
}

void copyInto(tl2::Archive& patch, const std::string& patchPath, tl2::IndexIterator& iterator,
              const EntryInfo& entry, const std::string& newPath) {
    const Held<tl2::EntryReader> reader = openCurrent(iterator, entry, newPath);
    NewEntry copy = startEntry(patch, entry, patchPath);
    readEntry(*reader, entry.size, newPath, [&](const char* data, std::uint32_t count) {
        writeEntry(copy.writer(), data, count, patchPath);
    });
    copy.commit(entry.timestamp, patchPath);
}

}  // namespace

void diffArchives(const std::string& oldArchive, const std::string& newArchive,
                  const std::string& patchPath, std::optional<std::uint32_t> revision,
                  const Console& console) {
    const Held<tl2::ArchiveSystem> system = makeArchiveSystem();
    const Held<tl2::Archive> oldOne = openArchive(*system, oldArchive, OpenMode::read);
    const Held<tl2::Archive> newOne = openArchive(*system, newArchive, OpenMode::read);
    std::map<Key, OldEntry> oldEntries = indexEntries(*oldOne, oldArchive);
    IndexCursor oldCursor(*oldOne, oldArchive);

    std::uint32_t newRevision = 0;
    if (!newOne->getRevision(&newRevision)) throw ToolError(newArchive, "cannot read the header");
    Held<tl2::Archive> patch = createArchive(*system, patchPath);
    std::size_t added = 0;
    std::size_t changed = 0;
    try {
        forEachEntry(*newOne, newArchive,
                     [&](tl2::IndexIterator& iterator, const EntryInfo& entry) {
                         if (entry.compression != 0) {
                             throw ToolError(newArchive, "entry " + describe(entry) +
                                                             " is stored with compression " +
                                                             std::to_string(entry.compression) +
                                                             ", which a merge cannot copy");
                         }
                         const auto old = oldEntries.find(keyOf(entry));
                         if (old != oldEntries.end()) {
                             old->second.inNew = true;
                             const Held<tl2::EntryReader> newReader =
                                 openCurrent(iterator, entry, newArchive);
                             allowStoredBytes(*system, old->second.info.compression);
                             const Held<tl2::EntryReader> oldReader = openCurrent(
                                 oldCursor.at(old->second.position), old->second.info, oldArchive);
                             if (sameBytes(*oldReader, *newReader, oldArchive, newArchive)) return;
                             ++changed;
                         } else {
                             ++added;
                         }
                         copyInto(*patch, patchPath, iterator, entry, newArchive);
                     });
        if (!patch->setRevision(revision.value_or(newRevision)) || !patch->flush()) {
            throw ToolError(patchPath, "cannot write the patch archive");
        }
    } catch (...) {
        // A half-made patch must never be applied.
        patch.reset();
        tl2::platform::deleteFile(patchPath.c_str());
        throw;
    }
    for (const auto& [key, old] : oldEntries) {
        if (!old.inNew) {
            fmt::print(console.err, "tl2arc: {}: entry {} is not in {}; a merge cannot remove it\n",
                       oldArchive, describe(old.info), newArchive);
        }
    }
    fmt::print(console.out, "{}: {} entries ({} added, {} changed)\n", patchPath, added + changed,
               added, changed);
}

}  // namespace tl2arc
