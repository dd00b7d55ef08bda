// Files as the archive library and the patcher need them: opened with an
// access, a sharing and a disposition as CreateFile opens them, read and
// written at explicit offsets, sized, cut, and locked by byte ranges.
//
// The Win32 form is CreateFileA and friends. The POSIX form keeps the Windows
// sharing rules between handles of one process and of different processes
// (read-shared opens coexist; an open without sharing excludes every other
// open) and lock conflicts between handles as LockFile has them. POSIX locks
// stay advisory: another handle's reads of a locked range are not refused.
//
// Thread safety: one File may be used from several threads; every call is
// positioned, so no call moves a position that another call relies on.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

namespace tl2::platform {

enum class Access { read, write, readWrite };

// Which other opens of the same file this open allows while it stays open.
enum class Share { none, read };

enum class Disposition {
    openExisting,  // fail when the file does not exist
    createAlways,  // create, or empty an existing file once the sharing check passed;
                   // needs write access
};

// How the file will be read or written: a sequential pass lets the system
// read ahead and drop what was passed.
enum class AccessPattern { random, sequential };

enum class OpenError { none, notFound, accessDenied, sharingViolation, other };

// Which file a handle reaches, as the file system tells files apart: the
// device and inode on POSIX, the volume serial number and file index on
// Windows. Two handles of one file give equal identities; a copy, or a file
// put in its place by a rename, gives another.
struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t file = 0;
    auto operator<=>(const FileIdentity&) const = default;
};

// Length of a lock over the whole file, as far as it could ever grow.
inline constexpr std::uint64_t wholeFileLength = 0xFFFFFFFF00000000ull;

class File {
public:
    // Opens path (passed to the file system as it is). Returns null on failure
    // and, when error is not null, says why. A directory gives accessDenied.
    static std::unique_ptr<File> open(const char* path, Access access, Share share,
                                      Disposition disposition, OpenError* error = nullptr,
                                      AccessPattern pattern = AccessPattern::random);

    virtual ~File() = default;  // closes the handle unless close did, releasing its locks

    // Closes the handle now, so that the file can be deleted on Windows; false
    // when the system reports a failure (on POSIX, a late write error). Every
    // later call on this File fails.
    virtual bool close() = 0;

    // The pointers passed to readAt and writeAt are never null.

    // Reads up to count bytes at offset. True when the read itself succeeded;
    // *got (always written) is what arrived, less than count only at the end.
    virtual bool readAt(std::uint64_t offset, void* buffer, std::uint32_t count,
                        std::uint32_t* got) = 0;

    // Writes count bytes at offset. True only when all of them were written;
    // *put (always written) is what was written.
    virtual bool writeAt(std::uint64_t offset, const void* buffer, std::uint32_t count,
                         std::uint32_t* put) = 0;

    // Copies count bytes of source, from sourceOffset on, to this file at
    // offset: in one call of the system where it can copy between the files
    // itself (copy_file_range on Linux), otherwise through buffer (never
    // empty) in transfers of its size. True when every transfer succeeded;
    // *copied (always written) is how many bytes arrived from offset on, less
    // than count after a failure or where the source ended. Where source is
    // this file and the two ranges overlap, offset must lie below
    // sourceOffset: the bytes go over in ascending order.
    virtual bool copyFrom(File& source, std::uint64_t sourceOffset, std::uint64_t offset,
                          std::uint64_t count, std::span<unsigned char> buffer,
                          std::uint64_t* copied);

    virtual bool size(std::uint64_t* size) = 0;

    // The identity of the file this handle is open on.
    virtual bool identity(FileIdentity* identity) = 0;

    // Sets the end of the file at size, cutting or extending it.
    virtual bool setEndOfFile(std::uint64_t size) = 0;

    // Sets the end of the file at size and, where that extends it, takes the
    // space on the disk at once, so that a full disk shows here and not at a
    // later write. Windows takes the space on any extension; elsewhere a file
    // system that cannot reserve space gets a hole, as from setEndOfFile.
    virtual bool allocate(std::uint64_t size) { return setEndOfFile(size); }

    // Locks a byte range for this handle without waiting. Fails when the range
    // overlaps a range locked by any handle, this one included. The range may
    // lie beyond the end of the file; it must hold at least one byte and must
    // not wrap past 2^64. On POSIX its offset must be below 2^63 - 1, and two
    // read-only handles in different processes do not exclude each other
    // (a read-only descriptor can only take a shared lock there).
    virtual bool lockRange(std::uint64_t offset, std::uint64_t length) = 0;

    // Unlocks a range that this handle locked with exactly these values.
    virtual bool unlockRange(std::uint64_t offset, std::uint64_t length) = 0;

    // Returns once everything written through any handle of the file, and its
    // size, is on the disk (fsync, FlushFileBuffers): what a power loss keeps.
    virtual bool sync() = 0;

    // Says that a sync will follow the writes to come: from now on, a run of
    // writes of a few MiB starts on its way to the disk without waiting
    // (sync_file_range on Linux), so that the sync finds little left to do.
    // A hint only; where the system has no such call it changes nothing.
    virtual void writeBehind() {}

protected:
    File() = default;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
};

// Deletes the file at path; false when it does not exist or cannot be deleted.
// Windows refuses to delete a file that is open; POSIX does not.
bool deleteFile(const char* path);

// Makes the folder entries of the file at path durable, so that a file just
// created or deleted there stays so after a power loss: an fsync of the folder
// on POSIX, a flush of a handle of the folder on Windows. On Windows also true
// where the file system has no flush for a folder (its own ordering is all
// there is then); false where the folder cannot be opened or the flush fails.
bool syncFolderOf(const char* path);

// Puts the file at from in place of the file at to in one step (rename,
// MoveFileEx with MOVEFILE_REPLACE_EXISTING): a reader sees the old file or
// the new one, never a mix. Both must lie in one folder's volume; an existing
// file at to is replaced. The folder's entries are made durable afterwards,
// as syncFolderOf does. False when the move fails (the file at to unchanged)
// or the folder sync fails (the move done).
bool replaceFile(const char* from, const char* to);

// True when path names an existing file or directory.
bool pathExists(const char* path);

// True when both paths name one existing file: the same volume and file index
// on Windows, the same device and inode on POSIX (so links count as the same).
bool sameFile(const char* first, const char* second);

// The time of the last change to the contents of the file at path, and
// setting it, as FILETIME values (100 ns units since 1601-01-01 UTC), exact
// to the 100 ns on both systems. False when the file cannot be reached or the
// file system refuses the time (Windows takes none from 2^63 on).
bool modificationTime(const char* path, std::uint64_t* fileTime);
bool setModificationTime(const char* path, std::uint64_t fileTime);

// Creates the directory at path, whose parent must exist; false when it
// cannot be created or already exists.
bool createDirectory(const char* path);

// The absolute form of path, made against the current directory with "." and
// ".." parts resolved as text (the file need not exist), as GetFullPathNameA
// makes it on Windows. False when it does not fit in capacity bytes with its
// terminator.
bool fullPath(const char* path, char* buffer, std::uint32_t capacity);

// The process's current directory, without a trailing separator unless it is
// a root. False when it cannot be determined or does not fit in capacity
// bytes with its terminator.
bool currentDirectory(char* buffer, std::uint32_t capacity);

}  // namespace tl2::platform
