// Tests through the public interface: an ArchiveSystem, a fresh directory,
// and the four open modes by name.
#pragma once

#include <gtest/gtest.h>
#include <tl2/archive.h>
#include <tl2/held.h>
#include <tl2/platform/fault_injection.h>
#include <tl2/test_support.h>

#include <string>

namespace tl2::test {

enum class OpenMode { openRead, openPatch, openEdit, openEdit2, createEdit, createEdit2 };

const char* nameOf(OpenMode mode);

// A new ArchiveSystem; null, and the test failed, when none can be made.
Held<ArchiveSystem> newArchiveSystem();

// Calls the open operation of that mode.
bool openWith(ArchiveSystem& system, OpenMode mode, const char* path, Archive** archive);

class ArchiveApiTest : public ::testing::Test {
protected:
    ArchiveApiTest();
    void TearDown() override { platform::clearFaults(); }

    std::string path(const char* name = "archive.arc") const { return directory.file(name); }

    // The archive, or null when the open fails (then its out-parameter must
    // be null too).
    Held<Archive> open(OpenMode mode, const std::string& file);

    TempDir directory;
    Held<ArchiveSystem> system;
};

}  // namespace tl2::test
