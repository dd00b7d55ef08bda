// An entry being written that enters its archive only through commit: on
// every other path (a failed read of its source, a failed write, an
// exception) it is abandoned, so a half-written entry never replaces a whole
// one. The merge and the archive tool write their entries through it.
//   tl2::EntryWriter* raw = nullptr;
//   if (!archive->createEntry(type, name, 0, language, &raw)) return false;
//   tl2::NewEntry entry(raw);
//   ... entry.writer().write(...) ...
//   return entry.setTimestamp(timestamp) && entry.commit();
#pragma once

#include <tl2/archive.h>

#include <cstdint>

namespace tl2 {

class NewEntry {
public:
    // Takes over the caller's reference of writer (not null), one that
    // createEntry made.
    explicit NewEntry(EntryWriter* writer) noexcept : writer_(writer) {}
    // Abandons the entry unless it was committed. A writer that a compression
    // handler wrapped cannot be abandoned: its drop commits what it holds.
    ~NewEntry();
    NewEntry(const NewEntry&) = delete;
    NewEntry& operator=(const NewEntry&) = delete;

    EntryWriter& writer() const { return *writer_; }

    // The entry's time as a FILETIME. It goes last: every write stamps the
    // current time.
    bool setTimestamp(std::uint64_t timestamp);

    // Drops the writer, which enters the entry: true when it entered the
    // index. A writer that a compression handler wrapped commits in its own
    // drop, and a failure there shows only at the archive's next flush.
    bool commit() noexcept;

private:
    EntryWriter* writer_;
};

}  // namespace tl2
