// The tool's side of the archive library: owned references, opens that say
// why they failed, the walk over an index, and streaming of entry bytes in
// 64 KiB pieces. Every library result is checked; a false becomes a
// ToolError that names the file.
#pragma once

#include <tl2/archive.h>
#include <tl2/held.h>
#include <tl2/new_entry.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace tl2arc {

using tl2::Held;

Held<tl2::ArchiveSystem> makeArchiveSystem();

enum class OpenMode { read, edit };

// "-" stands for standard input or output only where a command streams one
// entry; anywhere else it is refused, never taken as a file or folder named
// "-". what names the thing the path is for; none for an archive, which is
// read and written in place.
void refuseStandardStream(const std::string& path, const char* what = nullptr);

// The archive, or a ToolError whose cause says why the open failed as far as
// can be told: no such file, not a sound archive (with the first problem),
// or in use / not writable.
Held<tl2::Archive> openArchive(tl2::ArchiveSystem& system, const std::string& path, OpenMode mode);

// Why an open of path in mode failed, as far as can be told from the file.
std::string whyNotOpened(const std::string& path, OpenMode mode);

// What to tell of an archive with a journal pending: that it must be
// repaired first, since until then no read of it can be trusted.
std::string pendingJournalText(const std::string& path);

// A new, empty archive at path, replacing any file there.
Held<tl2::Archive> createArchive(tl2::ArchiveSystem& system, const std::string& path);

// Lets entries stored with that compression id be read and written as the
// bytes they are stored as: the tool copies stored bytes and never decodes.
void allowStoredBytes(tl2::ArchiveSystem& system, std::uint32_t compression);

// One record as the index iterator hands it out.
struct EntryInfo {
    std::string name;  // bytes, without zero padding
    std::uint32_t type = 0;
    std::uint32_t language = 0;  // LANGID
    std::uint32_t size = 0;
    std::uint64_t timestamp = 0;
    std::uint32_t compression = 0;
};

// "NAME of type T and language LLLL", as messages name an entry.
std::string describeEntry(const EntryInfo& entry);

EntryInfo currentEntry(tl2::IndexIterator& iterator, const std::string& path);

// Calls visit for every record in index order; visit may open the entry
// through the iterator.
void forEachEntry(tl2::Archive& archive, const std::string& path,
                  const std::function<void(tl2::IndexIterator&, const EntryInfo&)>& visit);

Held<tl2::EntryReader> openCurrent(tl2::IndexIterator& iterator, const EntryInfo& entry,
                                   const std::string& path);

// Delivers the entry's bytes piece by piece and checks that exactly
// expectedSize arrived.
void readEntry(tl2::EntryReader& reader, std::uint32_t expectedSize, const std::string& path,
               const std::function<void(const char* data, std::uint32_t count)>& consume);

// Writes every byte or throws.
void writeEntry(tl2::EntryWriter& writer, const char* data, std::uint32_t count,
                const std::string& path);

// The entry's writer, or a ToolError when its name cannot be stored or the
// archive refuses it.
tl2::NewEntry startEntry(tl2::Archive& archive, const EntryInfo& entry, const std::string& path);

// Stamps the entry's time last, since every write stamps the current time,
// and commits it; a commit that fails shows at the archive's next flush.
void commitEntry(tl2::NewEntry& created, std::uint64_t timestamp, const std::string& path);

// The library reports faults as debug lines; the tool keeps them off its
// output while it lives and says what failed in its own words.
class QuietLibrary {
public:
    QuietLibrary();
    ~QuietLibrary();
    QuietLibrary(const QuietLibrary&) = delete;
    QuietLibrary& operator=(const QuietLibrary&) = delete;
};

}  // namespace tl2arc
