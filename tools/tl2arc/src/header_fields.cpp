/*
 * Copies four header fields between an archive and a Manifest, one library call per field, and
 * turns a failed call into a ToolError naming the path. The calls stop at the first failure, so
 * after a throw the earlier fields may already have been changed.
 */
#include "header_fields.h"

#include "name_text.h"
#include "tool_error.h"

namespace tl2arc {

void readHeaderFields(tl2::Archive& archive, const std::string& path, Manifest& manifest) {
    // Has no spare byte for a terminator, so an ID that fills it is not a C string and goes
    // through nameFromField.
    char applicationID[nameFieldSize];
    if (!archive.getRevision(&manifest.revision) || !archive.getFlags(&manifest.flags) ||
        !archive.getApplicationID(applicationID) ||
        !archive.getBaseRevision(&manifest.baseRevision)) {
        throw ToolError(path, "cannot read the header");
    }
    manifest.applicationID = nameFromField(applicationID);
}

void writeHeaderFields(tl2::Archive& archive, const std::string& path, const Manifest& manifest) {
    // c_str() ends at the first zero byte, so such an ID would be stored cut short.
    if (!storableName(manifest.applicationID)) {
        throw ToolError(path, "an application ID with a zero byte inside cannot be stored");
    }
    if (!archive.setRevision(manifest.revision) || !archive.setFlags(manifest.flags) ||
        !archive.setApplicationID(manifest.applicationID.c_str()) ||
        !archive.setBaseRevision(manifest.baseRevision)) {
        throw ToolError(path, "cannot set the header");
    }
}

}  // namespace tl2arc
