// Opens ArchiveFile objects directly on files in a fresh directory, for tests
// of the archive core below the public interface.
#pragma once

#include <gtest/gtest.h>
#include <tl2/platform/fault_injection.h>
#include <tl2/platform/file.h>
#include <tl2/test_support.h>

#include <memory>
#include <string>

#include "archive_builder.h"
#include "file/archive_file.h"
#include "system/archive_system.h"

namespace tl2::test {

// True when handle can take the header's range lock now; gives it back.
inline bool canLockHeader(platform::File& handle) {
    const bool locked = handle.lockRange(0, headerSize);
    if (locked) {
        handle.unlockRange(0, headerSize);
    }
    return locked;
}

class ArchiveFileTest : public ::testing::Test {
protected:
    void TearDown() override { platform::clearFaults(); }

    std::string path(const char* name = "archive.arc") const { return directory.file(name); }

    // Null when the open or the load fails.
    std::unique_ptr<ArchiveFile> openFile(const std::string& file, bool editing) {
        auto handle = platform::File::open(
            file.c_str(), editing ? platform::Access::readWrite : platform::Access::read,
            editing ? platform::Share::none : platform::Share::read,
            platform::Disposition::openExisting);
        if (!handle) {
            return nullptr;
        }
        return ArchiveFile::open(system, std::move(handle), editing);
    }

    std::unique_ptr<ArchiveFile> build(const ArchiveBuilder& builder, bool editing = true) {
        builder.writeTo(path());
        auto archive = openFile(path(), editing);
        EXPECT_TRUE(archive);
        return archive;
    }

    TempDir directory;
    ArchiveSystemImpl system;
};

}  // namespace tl2::test
