#include "system/archive_system.h"

#include <tl2/journal.h>
#include <tl2/platform/system.h>

#include <utility>

#include "base/exact_io.h"
#include "base/interface_guard.h"
#include "file/archive_file.h"
#include "format/format.h"
#include "journal/journal_format.h"

namespace tl2 {

bool getArchiveSystem(ArchiveSystem** system) {
    return guarded("getArchiveSystem", [&] {
        *notNull(system) = nullptr;
        *system = new ArchiveSystemImpl();
        return true;
    });
}

ArchiveSystemImpl::~ArchiveSystemImpl() {
    // Handlers belong to the application: one that throws from its drop must
    // not keep the others from being released.
    const auto release = [](auto* handler) { guardedVoid("drop", [handler] { handler->drop(); }); };
    if (encryptionHandler_ != nullptr) {
        release(encryptionHandler_);
    }
    for (const auto& [id, handler] : compressionHandlers_) {
        release(handler);
    }
}

void ArchiveSystemImpl::hold() {
    guardedVoid("hold", [this] { references_.add(); });
}

void ArchiveSystemImpl::drop() {
    guardedVoid("drop", [this] {
        if (references_.release()) {
            delete this;
        }
    });
}

bool ArchiveSystemImpl::openEdit(const char* path, Archive** archive) {
    return guarded("openEdit", [&] {
        *notNull(archive) = nullptr;
        notNull(path);
        ArchiveSystem& self = *this;  // through the interface, as a caller would
        return self.openEdit2(path, archive);
    });
}

bool ArchiveSystemImpl::createEdit(const char* path, Archive** archive) {
    return guarded("createEdit", [&] {
        *notNull(archive) = nullptr;
        notNull(path);
        ArchiveSystem& self = *this;
        return self.createEdit2(path, archive);
    });
}

bool ArchiveSystemImpl::openRead(const char* path, Archive** archive) {
    return guarded("openRead", [&] { return openExisting(path, archive, false); });
}

bool ArchiveSystemImpl::openPatch(const char* path, Archive** archive) {
    return guarded("openPatch", [&] { return openExisting(path, archive, false); });
}

bool ArchiveSystemImpl::openEdit2(const char* path, Archive** archive) {
    return guarded("openEdit2", [&] { return openExisting(path, archive, true); });
}

// The second createEdit; its line carries the shared name.
bool ArchiveSystemImpl::createEdit2(const char* path, Archive** archive) {
    return guarded("createEdit", [&] { return createNew(path, archive); });
}

bool ArchiveSystemImpl::openExisting(const char* path, Archive** archive, bool editing) {
    *notNull(archive) = nullptr;
    // An archive that an interrupted merge left is finished or undone before
    // anyone edits it; one that cannot be is not opened for editing.
    if (editing && recoverJournalOrSayWhy(notNull(path), "openEdit2") == JournalRecovery::failed) {
        return false;
    }
    // Read opens share the file with other readers; an edit open shares it
    // with no one, so it fails while any other handle is open and keeps every
    // other open out while it lasts.
    auto file = platform::File::open(notNull(path),
                                     editing ? platform::Access::readWrite : platform::Access::read,
                                     editing ? platform::Share::none : platform::Share::read,
                                     platform::Disposition::openExisting);
    if (!file) {
        return false;
    }
    std::unique_ptr<ArchiveFile> opened = ArchiveFile::open(*this, std::move(file), editing);
    if (!opened) {
        return false;
    }
    *archive = opened.release();
    return true;
}

bool ArchiveSystemImpl::createNew(const char* path, Archive** archive) {
    *notNull(archive) = nullptr;
    // Named before the archive exists: once it does, nothing may allocate.
    const std::string journal = journalPathOf(notNull(path));
    std::unique_ptr<platform::File> file;
    try {
        file = platform::File::open(notNull(path), platform::Access::readWrite,
                                    platform::Share::none, platform::Disposition::createAlways);
    } catch (...) {
        // The open may have made the file before its object could be
        // allocated; an empty file is no archive either.
        platform::deleteFile(path);
        throw;
    }
    if (!file) {
        return false;  // nothing created: a file that is there belongs to someone else
    }
    // From here on the file is ours, and a failure leaves no half-made archive
    // behind. The handle is closed before the delete, which needs it closed.
    std::unique_ptr<ArchiveFile> created;
    try {
        created = startNewArchive(std::move(file));
    } catch (...) {
        platform::deleteFile(path);
        throw;
    }
    if (!created) {
        platform::deleteFile(path);
        return false;
    }
    // The journal of a merge into the archive that this one replaces must
    // never be applied to it.
    if (platform::pathExists(journal.c_str())) {
        platform::deleteFile(journal.c_str());
    }
    *archive = created.release();
    return true;
}

std::unique_ptr<ArchiveFile> ArchiveSystemImpl::startNewArchive(
    std::unique_ptr<platform::File> file) {
    const HeaderBytes header = encodeHeader(newArchiveHeader(platform::systemTimeAsFileTime()));
    if (!writeExact(*file, 0, header.data(), headerSize)) {
        return nullptr;
    }
    return ArchiveFile::open(*this, std::move(file), true);
}

bool ArchiveSystemImpl::setCompressionHandler(std::uint32_t id, CompressionHandler* handler) {
    return guarded("setCompressionHandler", [&] {
        notNull(handler);
        // The slot first: a failed allocation leaves the handler unheld.
        const auto [slot, added] = compressionHandlers_.try_emplace(id, nullptr);
        try {
            handler->hold();
        } catch (...) {
            if (added) {
                compressionHandlers_.erase(slot);
            }
            throw;
        }
        // Held before the earlier one is dropped: registering a handler again
        // under its id leaves its count as it was.
        if (CompressionHandler* previous = std::exchange(slot->second, handler)) {
            previous->drop();
        }
        return true;
    });
}

bool ArchiveSystemImpl::setEncryptionHandler(EncryptionHandler* handler) {
    return guarded("setEncryptionHandler", [&] {
        // Every call hands over one reference, the same pointer again
        // included; null clears.
        if (EncryptionHandler* previous = std::exchange(encryptionHandler_, handler)) {
            previous->drop();
        }
        return true;
    });
}

bool ArchiveSystemImpl::setLanguage(std::uint32_t language) {
    return guarded("setLanguage", [&] {
        language_ = toLanguageKey(language);
        return true;
    });
}

CompressionHandler* ArchiveSystemImpl::findCompressionHandler(std::uint32_t id) const {
    const auto found = compressionHandlers_.find(id);
    return found == compressionHandlers_.end() ? nullptr : found->second;
}

}  // namespace tl2
