// One opened archive file: its handle, the in-memory header, the index
// (archive_index.h), the locks that guard them and the sticky failure
// flags. Every successful open of the archive system makes one, with a
// handle of its own; two opens of one file share nothing.
//
// Locks, always taken in this order and released in reverse:
//   1. the header lock: a byte-range lock on the file's first 64 bytes against
//      other handles, nested per archive by a counter;
//   2. the index lock: a re-entrant lock over the header in memory and the
//      index, only for archives opened for editing (the only ones whose
//      index changes while others read it);
//   3. the file I/O lock: held around each single transfer on the handle.
#pragma once

#include <tl2/archive.h>
#include <tl2/platform/file.h>
#include <tl2/platform/system.h>

#include <atomic>
#include <cassert>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "base/block_pool.h"
#include "base/reference_count.h"
#include "file/archive_index.h"
#include "format/format.h"
#include "format/index_validation.h"

namespace tl2 {

class AppendRun;
struct ArchiveStart;
class ArchiveSystemImpl;
class CompactionWindowHooks;
class MergeAccess;

class ArchiveFile final : public Archive {
public:
    // Takes over file, reads the header and the whole index under the header
    // lock and holds them to the structure rules (index_validation.h): all of
    // them for editing, the reading ones otherwise. Null (the file closed)
    // when any of it fails, so that an archive not loaded in full can never
    // be flushed over the real index.
    static std::unique_ptr<ArchiveFile> open(ArchiveSystemImpl& system,
                                             std::unique_ptr<platform::File> file, bool editing);

    // Objects are destroyed by the drop that releases their last reference;
    // an archive opened for editing is flushed first.
    ~ArchiveFile();

    ArchiveFile(const ArchiveFile&) = delete;
    ArchiveFile& operator=(const ArchiveFile&) = delete;

    // The Archive interface. The methods that hand out entries and iterators
    // are in system/archive_entries.cpp, compress in compaction/compaction.cpp,
    // the rest in archive_file.cpp.
    void hold() override;
    void drop() override;
    bool getRevision(std::uint32_t* revision) override;
    bool getFlags(std::uint32_t* flags) override;
    bool getApplicationID(char* applicationID16) override;
    bool createIndexIterator(IndexIterator** iterator) override;
    bool openEntry(std::uint32_t type, const char* name, EntryReader** reader) override;
    bool getBaseRevision(std::uint32_t* baseRevision) override;
    bool createEntry(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                     std::uint32_t) override;
    bool createEntry(std::uint32_t type, const char* name, std::uint32_t compression,
                     std::uint32_t language, EntryWriter** writer) override;
    bool setFlags(std::uint32_t flags) override;
    bool setApplicationID(const char* applicationID) override;
    bool setRevision(std::uint32_t revision) override;
    bool flush() override;
    bool compress() override;
    bool setBaseRevision(std::uint32_t baseRevision) override;
    bool deleteEntry(std::uint32_t type, const char* name, std::uint32_t language) override;
    bool compress(CompressCallback callback, void* context) override;

    // The handle's sync.
    bool sync();

    // Header lock. Never waits: when another handle holds the range, the work
    // goes on and its own reads or writes of the first 64 bytes fail. It
    // belongs to the archive, not to a thread: held is held by any.
    void acquireHeaderLock();
    void releaseHeaderLock();
    bool headerLockHeld();

    // Index lock; does nothing for archives opened for reading, whose header
    // and index change only by their own thread's calls, so that it counts
    // as held there.
    void enterIndexLock();
    void leaveIndexLock();
    bool indexLockHeld() const { return !indexLock_ || indexLock_->heldByThisThread(); }

    class ScopedHeaderLock {
    public:
        explicit ScopedHeaderLock(ArchiveFile& archive) : archive_(archive) {
            archive_.acquireHeaderLock();
        }
        ~ScopedHeaderLock() { archive_.releaseHeaderLock(); }
        ScopedHeaderLock(const ScopedHeaderLock&) = delete;
        ScopedHeaderLock& operator=(const ScopedHeaderLock&) = delete;

    private:
        ArchiveFile& archive_;
    };

    class ScopedIndexLock {
    public:
        explicit ScopedIndexLock(ArchiveFile& archive) : archive_(archive) {
            archive_.enterIndexLock();
        }
        ~ScopedIndexLock() { archive_.leaveIndexLock(); }
        ScopedIndexLock(const ScopedIndexLock&) = delete;
        ScopedIndexLock& operator=(const ScopedIndexLock&) = delete;

    private:
        ArchiveFile& archive_;
    };

    // The 64 bytes at offset 0 of the file; true only for a complete transfer.
    // While the journal's mark is set, every header written carries it, and
    // a header read with it comes back with the archive's magic, so that the
    // commits see the header they wrote. Require the header lock.
    bool readHeader(HeaderBytes& bytes);
    bool writeHeader(const HeaderBytes& bytes);

    // Positioned transfers under the file I/O lock; true only when complete.
    bool readAt(std::uint64_t offset, void* buffer, std::uint32_t count);
    bool writeAt(std::uint64_t offset, const void* buffer, std::uint32_t count);

    // A positioned read under the file I/O lock that says how much arrived:
    // *got is written also when the read fails or comes back short.
    bool readSomeAt(std::uint64_t offset, void* buffer, std::uint32_t count, std::uint32_t* got);

    // Opens the record at position as an entry reader, wrapped by the
    // record's compression handler when it names one. False, with nothing
    // created, for a position outside the index, an unregistered handler or
    // a handler that refuses. Requires the index lock.
    bool openAt(std::int32_t position, EntryReader** reader);

    // A commit failed before it could enter its record: the next flush
    // reports false, so that the caller learns that an entry is missing.
    void noteLostEntry() { entryLost_ = true; }

    // The append run that commits go through while it lasts, or null.
    // Requires the index lock.
    AppendRun* appendRun() const {
        assert(indexLockHeld());
        return appendRun_;
    }
    void setAppendRun(AppendRun* run) {
        assert(indexLockHeld());
        appendRun_ = run;
    }

    // Records point at data that never reached the file: from now on every
    // flush fails without writing, and the release writes nothing.
    void refuseFlushes() { flushesRefused_ = true; }

    // The index. Requires the index lock: the caller holds it for as long as
    // it uses what the index gives (positions, slots, references).
    ArchiveIndex& index() {
        assert(indexLockHeld());
        return index_;
    }
    // Take the index lock themselves: the count for a caller that does not
    // hold it (an iterator's move), and the records for work that runs alone
    // on the archive (the journal), valid while no one else changes them.
    std::int32_t joinedRecordCount();
    const std::vector<IndexRecord>& joinedRecords();

    // Guarded by the index lock, but not asserted: the journal's work, which
    // runs alone on the archive, reads it without.
    ArchiveHeader& header() { return header_; }
    bool changed() const { return changed_; }
    // Never cleared: every later flush writes the header again.
    void markChanged() { changed_ = true; }
    bool editing() const { return editing_; }
    ArchiveSystemImpl& system() const { return system_; }
    // The blocks of this archive's entry writers.
    BlockPool& blockPool() { return blockPool_; }

private:
    friend class MergeAccess;  // the merge's handle, journal mark, windows and two-step flush

    ArchiveFile(ArchiveSystemImpl& system, std::unique_ptr<platform::File> file, bool editing);

    bool load();
    bool compressInWindows(CompressCallback callback, void* context, CompactionWindowHooks* hooks);
    bool compactInPlace(CompressCallback callback, void* context, bool inWindows,
                        CompactionWindowHooks* hooks);
    bool loadIndex(const ArchiveStart& start);
    enum class FileEnd { cut, kept };
    bool flushWith(FileEnd end);
    bool writeHeaderAndIndex(FileEnd end);
    class TransferOutput;
    bool cutBehindIndex();
    bool cutFileAt(std::uint64_t size);

    // What guards each member. "Index lock" means the index lock of an
    // archive opened for editing; an archive opened for reading has none, and
    // its header and index change only by its own thread's calls.
    ArchiveSystemImpl& system_;             // set once; not held: the system outlives its archives
    std::unique_ptr<platform::File> file_;  // set once; transfers under ioLock_
    ReferenceCount references_;             // atomic
    ArchiveHeader header_;                  // index lock
    ArchiveIndex index_;                    // index lock
    bool changed_ = false;                  // index lock
    const bool editing_;
    bool loaded_ = false;  // set by the open, before any other thread sees the archive;
                           // only a fully loaded archive is ever flushed
    std::atomic<bool> entryLost_ = false;       // atomic; since the last flush
    std::atomic<bool> flushesRefused_ = false;  // atomic; never cleared
    AppendRun* appendRun_ = nullptr;            // index lock
    std::atomic<JournalMark> journalMark_ =
        JournalMark::none;  // set and cleared by a journaled change

    std::mutex headerLockMutex_;
    std::int32_t headerLockCount_ = 0;  // headerLockMutex_, with its lock transitions
    std::optional<platform::RecursiveMutex> indexLock_;  // set once, when editing
    std::mutex ioLock_;
    BlockPool blockPool_;
};

}  // namespace tl2
