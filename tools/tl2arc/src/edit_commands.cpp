// add, delete and set: small edits of an archive, written back with one flush
// whose result is checked, under a journal (undoable_edit.h); add makes
// the archive when it is missing.
#include <fmt/format.h>
#include <tl2/platform/file.h>

#include "commands.h"
#include "library.h"
#include "local_files.h"
#include "name_text.h"
#include "tool_error.h"
#include "undoable_edit.h"

namespace tl2arc {
namespace {

void flushOrFail(tl2::Archive& archive, const std::string& path) {
    if (!archive.flush()) throw ToolError(path, "cannot write the archive");
}

bool holdsEntry(tl2::Archive& archive, const std::string& path, const EntryKey& key) {
    bool found = false;
    forEachEntry(archive, path, [&](tl2::IndexIterator&, const EntryInfo& entry) {
        found = found || (entry.name == key.name && entry.type == key.type &&
                          entry.language == key.language);
    });
    return found;
}

}  // namespace

void addEntry(const std::string& archive, const std::string& file, const EntryKey& key,
              const Console& /*console*/) {
    // The whole file is read before the entry starts, so that a failed read
    // leaves the archive as it was.
    const std::string bytes = readLocalFile(file);
    if (bytes.size() > tl2::maxEntrySize)
        throw ToolError(file, "larger than an entry can be (1 GiB)");
    const Held<tl2::ArchiveSystem> system = makeArchiveSystem();
    const auto add = [&](tl2::Archive& target) {
        NewEntry added = startEntry(target, {key.name, key.type, key.language, 0, 0, 0}, archive);
        writeEntry(added.writer(), bytes.data(), static_cast<std::uint32_t>(bytes.size()), archive);
        added.commit();
    };
    if (tl2::platform::pathExists(archive.c_str())) {
        editUndoably(*system, archive, add);
        return;
    }
    // As tar -r and zip do, a missing archive is made; a new one has nothing
    // to undo.
    const Held<tl2::Archive> target = createArchive(*system, archive);
    add(*target);
    flushOrFail(*target, archive);
}

void deleteEntry(const std::string& archive, const EntryKey& key, const Console& /*console*/) {
    const Held<tl2::ArchiveSystem> system = makeArchiveSystem();
    editUndoably(*system, archive, [&](tl2::Archive& target) {
        if (!holdsEntry(target, archive, key)) {
            throw ToolError(archive,
                            "no entry " + describeEntry({key.name, key.type, key.language}));
        }
        if (!storableName(key.name) ||
            !target.deleteEntry(key.type, key.name.c_str(), key.language)) {
            throw ToolError(archive, "cannot delete the entry");
        }
    });
}

void setHeaderFields(const std::string& archive, const HeaderChanges& changes,
                     const Console& /*console*/) {
    const Held<tl2::ArchiveSystem> system = makeArchiveSystem();
    editUndoably(*system, archive, [&](tl2::Archive& target) {
        if (changes.applicationID && !storableName(*changes.applicationID)) {
            throw ToolError(archive, "an application ID with a zero byte inside cannot be stored");
        }
        const bool set =
            (!changes.revision || target.setRevision(*changes.revision)) &&
            (!changes.flags || target.setFlags(*changes.flags)) &&
            (!changes.applicationID || target.setApplicationID(changes.applicationID->c_str())) &&
            (!changes.baseRevision || target.setBaseRevision(*changes.baseRevision));
        if (!set) throw ToolError(archive, "cannot set the header");
    });
}

}  // namespace tl2arc
