// The Archive operations that hand out entries and iterators: the lookup of
// an entry by type and name with its language fallback, the start of a new
// entry, the index iterator, and openAt, which both ways of opening an entry
// share.
#include <tl2/platform/system.h>

#include <cassert>

#include "base/handler_wrap.h"
#include "base/interface_guard.h"
#include "entries/entry_reader.h"
#include "entries/entry_writer.h"
#include "entries/index_iterator.h"
#include "file/archive_file.h"
#include "system/archive_system.h"

namespace tl2 {

bool ArchiveFile::createIndexIterator(IndexIterator** iterator) {
    return guarded("createIndexIterator", [&] {
        notNull(iterator);
        *iterator = new IndexIteratorImpl(*this);
        return true;
    });
}

bool ArchiveFile::openEntry(std::uint32_t type, const char* name, EntryReader** reader) {
    return guarded("openEntry", [&] {
        notNull(reader);
        const TextField entryName = toTextField(notNull(name));
        const std::uint32_t language = system_.language();
        // The lookup and the open see one index.
        ScopedIndexLock indexLock(*this);
        // The system's language, then one of its sublanguages, then any.
        const std::int32_t none = index_.joinedCount();
        std::int32_t position = index_.findJoined(type, entryName, language, LanguageMaskExact);
        if (position == none) {
            position = index_.findJoined(type, entryName, language, LanguageMaskPrimary);
        }
        if (position == none) {
            position = index_.findJoined(type, entryName, 0, LanguageMaskAny);
        }
        if (position == none) {
            return false;
        }
        return openAt(position, reader);
    });
}

bool ArchiveFile::openAt(std::int32_t position, EntryReader** reader) {
    assert(indexLockHeld());
    if (position < 0 || position >= index_.joinedCount()) {
        return false;
    }
    const IndexRecord& record = index_.joinedRecord(position);
    CompressionHandler* handler = nullptr;
    if (record.compression != 0) {
        handler = system_.findCompressionHandler(record.compression);
        if (handler == nullptr) {
            return false;
        }
    }
    auto* raw = new EntryReaderImpl(*this, record.dataOffset, record.size);
    if (handler == nullptr) {
        *reader = raw;
        return true;
    }
    return wrapRawStream(
        *raw, reader,
        [handler](EntryReader* stream, EntryReader** wrapped) {
            return handler->wrapReader(stream, wrapped);
        },
        [](EntryReaderImpl&) {});
}

bool ArchiveFile::createEntry(std::uint32_t type, const char* name, std::uint32_t compression,
                              std::uint32_t language, EntryWriter** writer) {
    return guarded("createEntry", [&] {
        notNull(writer);
        IndexRecord prototype;
        prototype.name = toTextField(notNull(name));
        prototype.type = type;
        prototype.timestamp = platform::systemTimeAsFileTime();
        prototype.compression = compression;
        prototype.languageKey = toLanguageKey(language);
        CompressionHandler* handler = nullptr;
        if (compression != 0) {
            handler = system_.findCompressionHandler(compression);
            if (handler == nullptr) {
                return false;  // nothing created
            }
        }
        auto* raw = new EntryWriterImpl(*this, prototype);
        if (handler == nullptr) {
            *writer = raw;
            return true;
        }
        // A writer the handler refused, or one it may have half taken before
        // throwing, is abandoned: its last drop, whoever makes it, commits
        // nothing, so no empty entry replaces an existing one.
        return wrapRawStream(
            *raw, writer,
            [handler](EntryWriter* stream, EntryWriter** wrapped) {
                return handler->wrapWriter(stream, wrapped);
            },
            [](EntryWriterImpl& refused) { refused.abandon(); });
    });
}

}  // namespace tl2
