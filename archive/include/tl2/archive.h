// The archive library: archive files of a 64-byte header, the entries' data
// and a sorted index of 64-byte records, used through reference-counted
// interfaces.
//
// Binary interface. Each interface is an abstract class whose virtual
// operations stand in the order declared here; that order is the interface's
// table and must never change. `hold` and `drop` come first. The classes have
// no virtual destructor: objects are destroyed only by the `drop` that
// releases their last reference. Every other operation returns true on
// success (`bof` and `eof` return their answer) and passes results through
// pointer out-parameters.
//
// Errors. No exception leaves the library. An operation that fails through a
// fault (an exception inside it, a null out-parameter or pointer argument)
// writes "Exception in <operation>.\n" to the debugger output and returns
// false. A bad non-null pointer is undefined behaviour.
//
// Ownership. Every object starts with one reference, owned by whoever received
// it through an out-parameter. Iterators, readers and writers hold a reference
// on their archive. An archive keeps a plain pointer to the ArchiveSystem that
// opened it: the system must outlive all its archives and their children.
//
// Threads. Reference counts are atomic. An archive may be used from several
// threads: readers of one archive share its file under an internal lock, and
// an archive opened for editing guards its index with a re-entrant lock that
// IndexIterator::lock exposes. One iterator, reader or writer is used by one
// thread at a time. ArchiveSystem::setCompressionHandler,
// setEncryptionHandler and setLanguage must not run while other threads use
// the system or its archives; compaction must not run while other threads use
// the archive or its children, and its callback must not call into them.
//
// Texts. Names and the application ID are NUL-terminated byte strings stored
// in 16-byte fields: a longer text keeps its first 16 bytes, and a field of 16
// characters has no terminator. Paths go to the file system as they are.
// Languages are Windows language identifiers (LANGID, low 16 bits). Times are
// FILETIME values: 100 ns units since 1601-01-01 UTC.
#pragma once

#include <cstdint>

namespace tl2 {

class Archive;
class ArchiveSystem;
class CompressionHandler;
class EncryptionHandler;
class EntryReader;
class EntryWriter;
class IndexIterator;

// Called by compaction before each record: its place in file order (from 0),
// the number of records, its name (at most 16 characters) and the caller's
// context. Exceptions it throws are ignored.
using CompressCallback = void (*)(std::int32_t place, std::int32_t count, const char* name,
                                  void* context);

// The most bytes an entry can hold (1 GiB): a writer refuses a write past it.
inline constexpr std::uint32_t maxEntrySize = std::uint32_t{1} << 30;

// Creates the root object; the caller owns its first reference.
bool getArchiveSystem(ArchiveSystem** system);

// Origins of seek.
inline constexpr std::uint32_t seekFromStart = 0;
inline constexpr std::uint32_t seekFromCurrent = 1;
inline constexpr std::uint32_t seekFromEnd = 2;

class ArchiveSystem {
public:
    virtual void hold() = 0;
    virtual void drop() = 0;
    // Same as openEdit2.
    virtual bool openEdit(const char* path, Archive** archive) = 0;
    // Same as createEdit2.
    virtual bool createEdit(const char* path, Archive** archive) = 0;
    // Opens an existing archive for reading; any number of read opens coexist.
    virtual bool openRead(const char* path, Archive** archive) = 0;
    // Same as openRead.
    virtual bool openPatch(const char* path, Archive** archive) = 0;
    // Registers handler under id, holding it; replaces (and drops) an earlier one.
    virtual bool setCompressionHandler(std::uint32_t id, CompressionHandler* handler) = 0;
    // Takes over the caller's reference; drops an earlier handler; null clears.
    virtual bool setEncryptionHandler(EncryptionHandler* handler) = 0;
    // The preferred language of openEntry.
    virtual bool setLanguage(std::uint32_t language) = 0;
    // Opens an existing archive for editing, excluding every other open of it.
    virtual bool openEdit2(const char* path, Archive** archive) = 0;
    // Creates a new, empty archive at path for editing, replacing any file there.
    virtual bool createEdit2(const char* path, Archive** archive) = 0;

protected:
    ~ArchiveSystem() = default;
};

class Archive {
public:
    virtual void hold() = 0;
    virtual void drop() = 0;
    virtual bool getRevision(std::uint32_t* revision) = 0;
    virtual bool getFlags(std::uint32_t* flags) = 0;
    // Copies the 16 bytes as stored; no terminator is added.
    virtual bool getApplicationID(char* applicationID16) = 0;
    virtual bool createIndexIterator(IndexIterator** iterator) = 0;
    // The entry of that type and name, in the system's language if there is
    // one, else in one of its sublanguages, else in any language.
    virtual bool openEntry(std::uint32_t type, const char* name, EntryReader** reader) = 0;
    virtual bool getBaseRevision(std::uint32_t* baseRevision) = 0;
    // Kept for the interface's order; always fails.
    virtual bool createEntry(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                             std::uint32_t, std::uint32_t) = 0;
    // Starts an entry; it enters the index, replacing one with the same type,
    // name and language, when the writer's last reference is dropped.
    virtual bool createEntry(std::uint32_t type, const char* name, std::uint32_t compression,
                             std::uint32_t language, EntryWriter** writer) = 0;
    virtual bool setFlags(std::uint32_t flags) = 0;
    virtual bool setApplicationID(const char* applicationID) = 0;
    virtual bool setRevision(std::uint32_t revision) = 0;
    // Writes the header (when changed) and the index, and cuts the file there.
    // False also when everything was written but an entry writer's commit
    // failed since the last flush: that entry is missing from the archive.
    // The loss is reported once, by whichever flush comes first afterwards,
    // on any thread (the one run by the archive's last drop included), so
    // with several threads it may reach another thread's flush than the
    // committing one's.
    virtual bool flush() = 0;
    // Compaction that lists the entry names on standard output.
    virtual bool compress() = 0;
    virtual bool setBaseRevision(std::uint32_t baseRevision) = 0;
    // Removes the record of exactly that type, name and language, if any.
    virtual bool deleteEntry(std::uint32_t type, const char* name, std::uint32_t language) = 0;
    // Moves the entries' data together behind the header; the next flush
    // writes the index that matches.
    virtual bool compress(CompressCallback callback, void* context) = 0;

protected:
    ~Archive() = default;
};

class IndexIterator {
public:
    virtual void hold() = 0;
    virtual void drop() = 0;
    // Moves by delta records, stopping at the first record and behind the last.
    virtual bool move(std::int32_t delta) = 0;
    virtual bool bof() = 0;
    virtual bool eof() = 0;
    // The record's 16 name bytes as stored (no terminator when full).
    virtual bool getName(char* name16) = 0;
    virtual bool getType(std::uint32_t* type) = 0;
    virtual bool getCompression(std::uint32_t* compression) = 0;
    virtual bool getEncryption(char* encryption16) = 0;
    virtual bool getSize(std::uint32_t* size) = 0;
    virtual bool getTimestamp(std::uint64_t* timestamp) = 0;
    // The record's language as a LANGID: given to createEntry, it gives back
    // the record's language key (its low 16 bits; the library writes no
    // others).
    virtual bool getLanguage(std::uint32_t* language) = 0;
    virtual bool open(EntryReader** reader) = 0;
    // Holds the archive's index lock until the matching unlock (nesting
    // counted); the thread that locked must unlock, or drop the iterator.
    virtual bool lock() = 0;
    // At depth 0 it does nothing.
    virtual bool unlock() = 0;

protected:
    ~IndexIterator() = default;
};

class EntryReader {
public:
    virtual void hold() = 0;
    virtual void drop() = 0;
    // Reads up to count bytes; *got is 0 at the end of the entry.
    virtual bool read(std::uint32_t count, void* buffer, std::uint32_t* got) = 0;
    virtual bool seek(std::int32_t offset, std::uint32_t origin) = 0;
    virtual bool tell(std::uint32_t* position) = 0;

protected:
    ~EntryReader() = default;
};

class EntryWriter {
public:
    virtual void hold() = 0;
    virtual void drop() = 0;
    virtual bool read(std::uint32_t count, void* buffer, std::uint32_t* got) = 0;
    virtual bool seek(std::int32_t offset, std::uint32_t origin) = 0;
    // Writes count bytes at the position; entries hold at most 1 GiB.
    virtual bool write(std::uint32_t count, const void* buffer, std::uint32_t* written) = 0;
    virtual bool tell(std::uint32_t* position) = 0;
    virtual bool setTimestamp(std::uint32_t low, std::uint32_t high) = 0;

protected:
    ~EntryWriter() = default;
};

// Supplied by the application: encodes and decodes entry data.
class CompressionHandler {
public:
    virtual void hold() = 0;
    virtual void drop() = 0;
    // On true, *wrapped writes the encoded bytes to raw and owns raw's
    // reference, dropping it when it is itself destroyed.
    virtual bool wrapWriter(EntryWriter* raw, EntryWriter** wrapped) = 0;
    // On true, *wrapped delivers the decoded bytes of raw and owns raw's
    // reference, dropping it when it is itself destroyed.
    virtual bool wrapReader(EntryReader* raw, EntryReader** wrapped) = 0;

protected:
    ~CompressionHandler() = default;
};

// Supplied by the application; the library only drops it.
class EncryptionHandler {
public:
    virtual void hold() = 0;
    virtual void drop() = 0;

protected:
    ~EncryptionHandler() = default;
};

}  // namespace tl2
