// The root object of the library: opens archive files in four modes, keeps the
// registry of compression handlers, one encryption handler and the preferred
// language of entry lookups.
#pragma once

#include <tl2/archive.h>
#include <tl2/platform/file.h>

#include <cstdint>
#include <map>
#include <memory>

#include "base/reference_count.h"

namespace tl2 {

class ArchiveFile;

class ArchiveSystemImpl final : public ArchiveSystem {
public:
    ArchiveSystemImpl() = default;
    // Drops the encryption handler, then every compression handler in
    // ascending id order.
    ~ArchiveSystemImpl();

    ArchiveSystemImpl(const ArchiveSystemImpl&) = delete;
    ArchiveSystemImpl& operator=(const ArchiveSystemImpl&) = delete;

    // The ArchiveSystem interface.
    void hold() override;
    void drop() override;
    bool openEdit(const char* path, Archive** archive) override;
    bool createEdit(const char* path, Archive** archive) override;
    bool openRead(const char* path, Archive** archive) override;
    bool openPatch(const char* path, Archive** archive) override;
    bool setCompressionHandler(std::uint32_t id, CompressionHandler* handler) override;
    bool setEncryptionHandler(EncryptionHandler* handler) override;
    bool setLanguage(std::uint32_t language) override;
    bool openEdit2(const char* path, Archive** archive) override;
    bool createEdit2(const char* path, Archive** archive) override;

    // The handler registered under id, or null.
    CompressionHandler* findCompressionHandler(std::uint32_t id) const;

    // The preferred language of lookups, as a language key.
    std::uint32_t language() const { return language_; }

private:
    bool openExisting(const char* path, Archive** archive, bool editing);
    bool createNew(const char* path, Archive** archive);
    std::unique_ptr<ArchiveFile> startNewArchive(std::unique_ptr<platform::File> file);

    EncryptionHandler* encryptionHandler_ = nullptr;
    std::map<std::uint32_t, CompressionHandler*> compressionHandlers_;  // each held once
    std::uint32_t language_ = 0;
    ReferenceCount references_;
};

}  // namespace tl2
