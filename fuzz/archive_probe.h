// What the fuzz targets learn about an archive file: the entries its bytes
// hold, decoded without the library's open; what verify says of it; and the
// entries the library hands out through its public interface.
#pragma once

#include <tl2/archive.h>
#include <tl2/held.h>
#include <tl2/raw_access.h>

#include <vector>

#include "scratch_folder.h"

namespace tl2::fuzz {

enum class OpenMode { read, patch, edit };
inline constexpr OpenMode allOpenModes[] = {OpenMode::read, OpenMode::patch, OpenMode::edit};

// An entry as it is stored: its record and the bytes of its run.
struct StoredEntry {
    IndexRecord record;
    Bytes bytes;
};

// Name, type and language key: what makes two records the same entry.
bool sameKey(const IndexRecord& a, const IndexRecord& b);

// What an entry must keep through any change of its archive: key, stored
// bytes, compression id and timestamp.
bool sameEntries(const std::vector<StoredEntry>& a, const std::vector<StoredEntry>& b);

// Header and entries in index order. Only for a file whose runs lie inside
// its data region, as every open checks.
ArchiveHeader storedHeader(const Bytes& file);
std::vector<StoredEntry> storedEntries(const Bytes& file);

// Which opens verify says accept the file at path.
struct Verdict {
    bool readable = false;
    bool editable = false;

    bool accepts(OpenMode mode) const { return mode == OpenMode::edit ? editable : readable; }
};
Verdict verifyVerdict(const std::string& path);

Held<ArchiveSystem> startLibrary();
Held<Archive> openArchive(ArchiveSystem& system, OpenMode mode, const std::string& path);

// Walks the whole index through an iterator and reads every entry that is
// stored as written through seek and read; an entry with a compression id
// (no handler is registered) must refuse to open, and keeps empty bytes.
std::vector<StoredEntry> entriesThroughLibrary(Archive& archive);

// The entries as the public interface hands them out: a language key keeps
// its 16 bits, and an entry with a compression id shows no bytes.
std::vector<StoredEntry> asHandedOut(std::vector<StoredEntry> entries);

// The file holds what editing left behind: every structure rule passes, and
// after a compaction no byte of the data region is unreferenced.
bool soundAndPacked(const std::string& path);

// A compaction's progress callback that shows nothing: the default one
// writes every entry's name to standard output.
void ignoreCompactionPlace(std::int32_t place, std::int32_t count, const char* name, void* context);

// The entries sorted into index order, as an edit leaves them.
void sortIntoIndexOrder(std::vector<StoredEntry>& entries);

}  // namespace tl2::fuzz
