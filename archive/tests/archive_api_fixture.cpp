/*
 * Lets a test pick an open operation by value and checks the contract common to all of them. The
 * fixture makes its system on construction, and its open runs the chosen operation on that system,
 * hands the result over as a held archive and names the mode when the check fails.
 */
#include "archive_api_fixture.h"

namespace tl2::test {

const char* nameOf(OpenMode mode) {
    switch (mode) {
        case OpenMode::openRead:
            return "openRead";
        case OpenMode::openPatch:
            return "openPatch";
        case OpenMode::openEdit:
            return "openEdit";
        case OpenMode::openEdit2:
            return "openEdit2";
        case OpenMode::createEdit:
            return "createEdit";
        case OpenMode::createEdit2:
            return "createEdit2";
    }
    return "?";
}

bool openWith(ArchiveSystem& system, OpenMode mode, const char* path, Archive** archive) {
    switch (mode) {
        case OpenMode::openRead:
            return system.openRead(path, archive);
        case OpenMode::openPatch:
            return system.openPatch(path, archive);
        case OpenMode::openEdit:
            return system.openEdit(path, archive);
        case OpenMode::openEdit2:
            return system.openEdit2(path, archive);
        case OpenMode::createEdit:
            return system.createEdit(path, archive);
        case OpenMode::createEdit2:
            return system.createEdit2(path, archive);
    }
    return false;
}

Held<ArchiveSystem> newArchiveSystem() {
    ArchiveSystem* created = nullptr;
    // An expectation, since the fatal assertions of GoogleTest cannot stand in a function that
    // returns a value.
    EXPECT_TRUE(getArchiveSystem(&created));
    return Held<ArchiveSystem>(created);
}

ArchiveApiTest::ArchiveApiTest() : system(newArchiveSystem()) {}

Held<Archive> ArchiveApiTest::open(OpenMode mode, const std::string& file) {
    // Not null, so that a failed open has to write the null itself.
    static char notAnArchive;
    Archive* archive = reinterpret_cast<Archive*>(&notAnArchive);
    const bool opened = openWith(*system, mode, file.c_str(), &archive);
    // A failed open that leaves the marker in place is caught here, as is a success that gives
    // null.
    EXPECT_EQ(opened, archive != nullptr) << nameOf(mode) << " " << file;
    // Judged by the result, not the pointer, so the marker is never held as an archive.
    return Held<Archive>(opened ? archive : nullptr);
}

}  // namespace tl2::test
