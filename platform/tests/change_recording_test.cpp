// Crash simulation: the changes of a run are recorded in order, and the files
// after a crash at any point are rebuilt from them.
#include "tl2/platform/change_recording.h"

#include <gtest/gtest.h>

#include "test_files.h"

namespace tl2::platform::test {
namespace {

using Bytes = std::vector<unsigned char>;

// The iterator pair copies the characters as they are, zero bytes included. An empty text gives an
// empty vector, which is what the entries without bytes are compared with.
Bytes bytesOf(const std::string& text) {
    return {text.begin(), text.end()};
}

class ChangeRecordingTest : public FileTest {
protected:
    // A test that leaves early through a failed ASSERT may still be recording. Stopping here keeps
    // its changes out of the next test's list; the returned list is dropped.
    void TearDown() override { stopRecordingChanges(); }

    // A failed ASSERT inside this helper returns from the helper alone. The calling test goes on,
    // so a failed write shows up there as a wrong list as well.
    void write(File& file, std::uint64_t offset, const std::string& text) {
        std::uint32_t put = 0;
        ASSERT_TRUE(
            file.writeAt(offset, text.data(), static_cast<std::uint32_t>(text.size()), &put));
    }

    const std::string other = dir.file("other.bin");
};

TEST_F(ChangeRecordingTest, KeepsEveryChangeOfFilesOpenedWhileRecordingInOrder) {
    writeWholeFile(path, "0123456789");
    auto before = openExclusive(path);  // opened before: not followed
    ASSERT_NE(before, nullptr);
    startRecordingChanges();
    // This write happens while recording, but through a handle from before the start, so it must
    // leave no entry in the list.
    write(*before, 0, "xx");
    before.reset();

    auto file = openExclusive(path);
    // The createAlways open is itself a change: it is expected as the first entry, a resize of the
    // file to 0. The openExclusive above changes nothing and adds no entry.
    auto created = openFile(other, Access::readWrite, Share::none, Disposition::createAlways);
    ASSERT_NE(file, nullptr);
    ASSERT_NE(created, nullptr);
    write(*file, 8, "ab");
    write(*created, 0, "new");
    ASSERT_TRUE(file->setEndOfFile(4));
    ASSERT_TRUE(created->sync());
    created.reset();
    // Deleting goes by path and not through a File, yet it must appear in the same list, after the
    // sync.
    ASSERT_TRUE(deleteFile(other.c_str()));
    const std::vector<FileChange> changes = stopRecordingChanges();

    using Kind = FileChange::Kind;
    // The meaning of offset depends on the kind: a write has its start there (8 for "ab"), a
    // resize the new size (4). Sync and remove carry 0 and no bytes.
    const struct {
        Kind kind;
        std::string path;
        std::uint64_t offset;
        std::string bytes;
    } expected[] = {
        {Kind::resize, other, 0, ""}, {Kind::write, path, 8, "ab"}, {Kind::write, other, 0, "new"},
        {Kind::resize, path, 4, ""},  {Kind::sync, other, 0, ""},   {Kind::remove, other, 0, ""},
    };
    // This has to stop the test on a mismatch, because the loop below indexes expected by the
    // length of changes and would run past its end.
    ASSERT_EQ(changes.size(), std::size(expected));
    for (std::size_t i = 0; i < changes.size(); ++i) {
        EXPECT_EQ(changes[i].kind, expected[i].kind) << i;
        EXPECT_EQ(changes[i].path, expected[i].path) << i;
        EXPECT_EQ(changes[i].offset, expected[i].offset) << i;
        EXPECT_EQ(changes[i].bytes, bytesOf(expected[i].bytes)) << i;
    }
}

TEST_F(ChangeRecordingTest, RebuildsTheFilesAsAKillOrAPowerLossLeavesThem) {
    // std::nullopt stands for a file that does not exist, which is different from an existing
    // empty file, written as "" in the cases below.
    const FileContents before = {{path, bytesOf("0123456789")}, {other, std::nullopt}};
    using Kind = FileChange::Kind;
    const std::vector<FileChange> changes = {
        {Kind::resize, other, 0, {}},
        {Kind::write, other, 0, bytesOf("abcd")},
        {Kind::write, path, 2, bytesOf("WXYZ")},
        {Kind::resize, path, 5, {}},
        {Kind::remove, other, 0, {}},
    };
    // count says how many changes had begun at the crash. After a kill all of them are whole.
    // After a power loss the last one, if it is a write, arrives by half: with count 3, "WXYZ" at
    // offset 2 gives "01WX456789", while the earlier "abcd" is whole. A resize in last place is
    // not halved, as count 4 shows.
    const struct {
        std::size_t count;
        CrashKind kind;
        std::optional<std::string> file;
        std::optional<std::string> otherFile;
    } cases[] = {
        {0, CrashKind::killedProcess, "0123456789", std::nullopt},
        {1, CrashKind::killedProcess, "0123456789", ""},
        {2, CrashKind::killedProcess, "0123456789", "abcd"},
        {2, CrashKind::powerLoss, "0123456789", "ab"},
        {3, CrashKind::killedProcess, "01WXYZ6789", "abcd"},
        {3, CrashKind::powerLoss, "01WX456789", "abcd"},
        {4, CrashKind::powerLoss, "01WXY", "abcd"},
        {5, CrashKind::killedProcess, "01WXY", std::nullopt},
    };
    for (const auto& c : cases) {
        const FileContents after = filesAfterCrash(before, changes, c.count, c.kind);
        const auto expect = [](const std::optional<std::string>& text) {
            return text ? std::optional<Bytes>(bytesOf(*text)) : std::nullopt;
        };
        // at() throws for a path without an entry, so a file that was removed or not yet created
        // must still be in the result, holding std::nullopt.
        EXPECT_EQ(after.at(path), expect(c.file)) << c.count << " " << static_cast<int>(c.kind);
        EXPECT_EQ(after.at(other), expect(c.otherFile))
            << c.count << " " << static_cast<int>(c.kind);
    }
}

}  // namespace
}  // namespace tl2::platform::test
