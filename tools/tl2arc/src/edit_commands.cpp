// delete and set: small edits of an archive, written back with one flush
// whose result is checked, under a journal (undoable_edit.h).
#include <fmt/format.h>
#include <tl2/platform/file.h>

#include "commands.h"
#include "library.h"
#include "name_text.h"
#include "tool_error.h"
#include "undoable_edit.h"

namespace tl2arc {
namespace {

// The walk goes through the whole index, since the callback has no way to stop it; the "found ||"
// keeps an earlier match from being overwritten by a later entry. Name, type and language must all
// be equal, and the name is compared with its full length, zero bytes included.
bool holdsEntry(tl2::Archive& archive, const std::string& path, const EntryKey& key) {
    bool found = false;
    forEachEntry(archive, path, [&](tl2::IndexIterator&, const EntryInfo& entry) {
        found = found || (entry.name == key.name && entry.type == key.type &&
                          entry.language == key.language);
    });
    return found;
}

}  // namespace

void deleteEntry(const std::string& archive, const EntryKey& key, const Console& /*console*/) {
    const Held<tl2::ArchiveSystem> system = makeArchiveSystem();
    editUndoably(*system, archive, [&](tl2::Archive& target) {
        // Asked before deleting so that a key the archive lacks gets a message naming it, apart
        // from the general failure below.
        if (!holdsEntry(target, archive, key)) {
            throw ToolError(archive,
                            "no entry " + describeEntry({key.name, key.type, key.language}));
        }
        // The check has to come before c_str(), which ends at the first zero byte: a name of "ab",
        // a zero and "c" would reach the library as "ab" and could mean another entry.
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
        // Tested ahead of the setters, so a refused ID throws before any field of the target has
        // been changed.
        if (changes.applicationID && !storableName(*changes.applicationID)) {
            throw ToolError(archive, "an application ID with a zero byte inside cannot be stored");
        }
        // A field that was not given counts as set and is left alone; presence is tested and not
        // the value, so a given revision of 0 is still written. The chain stops at the first
        // setter that fails, with the earlier fields already changed in the target, and the throw
        // below then ends the edit.
        const bool set =
            (!changes.revision || target.setRevision(*changes.revision)) &&
            (!changes.flags || target.setFlags(*changes.flags)) &&
            (!changes.applicationID || target.setApplicationID(changes.applicationID->c_str())) &&
            (!changes.baseRevision || target.setBaseRevision(*changes.baseRevision));
        if (!set) throw ToolError(archive, "cannot set the header");
    });
}

}  // namespace tl2arc
