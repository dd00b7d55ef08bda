// Crash simulation: the changes of a run are recorded in order, and the files
// after a kill or a power loss at any point are rebuilt from them.
#include "tl2/platform/change_recording.h"

#include <gtest/gtest.h>

#include <set>

#include "test_files.h"
#include "tl2/platform/power_loss.h"

namespace tl2::platform::test {
namespace {

using Bytes = std::vector<unsigned char>;
using Kind = FileChange::Kind;

// The iterator pair copies the characters as they are, zero bytes included. An empty text gives an
// empty vector, which is what the entries without bytes are compared with.
Bytes bytesOf(const std::string& text) {
    return {text.begin(), text.end()};
}

std::optional<Bytes> contentOf(const std::optional<std::string>& text) {
    return text ? std::optional<Bytes>(bytesOf(*text)) : std::nullopt;
}

class ChangeRecordingTest : public FileTest {
protected:
    void TearDown() override {
        leaveOutSync(0);
        stopRecordingChanges();
    }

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
    write(*before, 0, "xx");
    before.reset();

    auto file = openExclusive(path);
    auto created = openFile(other, Access::readWrite, Share::none, Disposition::createAlways);
    ASSERT_NE(file, nullptr);
    ASSERT_NE(created, nullptr);
    write(*file, 8, "ab");
    write(*created, 0, "new");
    ASSERT_TRUE(file->setEndOfFile(4));
    ASSERT_TRUE(created->sync());
    created.reset();
    ASSERT_TRUE(deleteFile(other.c_str()));
    ASSERT_TRUE(syncFolderOf(other.c_str()));
    const std::vector<FileChange> changes = stopRecordingChanges();

    const struct {
        Kind kind;
        std::string path;
        std::uint64_t offset;
        std::string bytes;
    } expected[] = {
        {Kind::create, other, 0, ""},     {Kind::write, path, 8, "ab"},
        {Kind::write, other, 0, "new"},   {Kind::resize, path, 4, ""},
        {Kind::sync, other, 0, ""},       {Kind::remove, other, 0, ""},
        {Kind::folderSync, other, 0, ""},
    };
    ASSERT_EQ(changes.size(), std::size(expected));
    for (std::size_t i = 0; i < changes.size(); ++i) {
        EXPECT_EQ(changes[i].kind, expected[i].kind) << i;
        EXPECT_EQ(changes[i].path, expected[i].path) << i;
        EXPECT_EQ(changes[i].offset, expected[i].offset) << i;
        EXPECT_EQ(changes[i].bytes, bytesOf(expected[i].bytes)) << i;
    }
}

// The sync left out reports success but is neither made nor recorded; the
// count runs over file and folder syncs alike, and only while recording.
TEST_F(ChangeRecordingTest, LeavesOutThePlannedSync) {
    leaveOutSync(2);
    {
        auto unrecorded = openFile(path, Access::readWrite, Share::none, Disposition::createAlways);
        ASSERT_NE(unrecorded, nullptr);
        ASSERT_TRUE(unrecorded->sync());  // not recording: does not count
    }
    startRecordingChanges();
    auto file = openExclusive(path);
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(file->sync());
    EXPECT_FALSE(syncLeftOut());
    ASSERT_TRUE(syncFolderOf(path.c_str()));
    EXPECT_TRUE(syncLeftOut());
    ASSERT_TRUE(file->sync());
    const std::vector<FileChange> changes = stopRecordingChanges();
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0].kind, Kind::sync);
    EXPECT_EQ(changes[1].kind, Kind::sync);
}

// The rename comes before the folder sync that makes it sure, and that sync
// counts among those a test may leave out.
TEST_F(ChangeRecordingTest, ARenameIsRecordedBeforeItsFolderSync) {
    writeWholeFile(other, "new");
    startRecordingChanges();
    ASSERT_TRUE(replaceFile(other.c_str(), path.c_str()));
    std::vector<FileChange> changes = stopRecordingChanges();
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0].kind, Kind::rename);
    EXPECT_EQ(changes[0].path, other);
    EXPECT_EQ(changes[0].target, path);
    EXPECT_EQ(changes[1].kind, Kind::folderSync);
    EXPECT_EQ(changes[1].path, path);

    writeWholeFile(other, "newer");
    leaveOutSync(1);
    startRecordingChanges();
    ASSERT_TRUE(replaceFile(other.c_str(), path.c_str()));
    changes = stopRecordingChanges();
    EXPECT_TRUE(syncLeftOut());
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].kind, Kind::rename);
}

TEST_F(ChangeRecordingTest, RebuildsTheFilesAsAKillLeavesThem) {
    const FileContents before = {{path, bytesOf("0123456789")}, {other, std::nullopt}};
    const std::vector<FileChange> changes = {
        {Kind::create, other, 0, {}},
        {Kind::write, other, 0, bytesOf("abcd")},
        {Kind::write, path, 2, bytesOf("WXYZ")},
        {Kind::resize, path, 5, {}},
        {Kind::folderSync, other, 0, {}},
        {Kind::remove, other, 0, {}},
    };
    const struct {
        std::size_t count;
        std::optional<std::string> file;
        std::optional<std::string> otherFile;
    } cases[] = {
        {0, "0123456789", std::nullopt}, {1, "0123456789", ""}, {2, "0123456789", "abcd"},
        {3, "01WXYZ6789", "abcd"},       {5, "01WXY", "abcd"},  {6, "01WXY", std::nullopt},
    };
    for (const auto& c : cases) {
        const FileContents after = filesAfterKill(before, changes, c.count);
        EXPECT_EQ(after.at(path), contentOf(c.file)) << c.count;
        EXPECT_EQ(after.at(other), contentOf(c.otherFile)) << c.count;
    }

    const std::vector<FileChange> renames = {
        {Kind::rename, other, 0, {}, path},
        {Kind::write, path, 0, bytesOf("X")},
        {Kind::rename, path, 0, {}, path},
    };
    const FileContents renamed =
        filesAfterKill({{path, bytesOf("old")}, {other, bytesOf("new")}}, renames, renames.size());
    EXPECT_EQ(renamed.at(path), bytesOf("Xew")) << "the rename replaces the file, onto itself too";
    EXPECT_EQ(renamed.at(other), std::nullopt);
}

// Every state of a power loss with few of them: what a sync made sure of is
// in each, every change after it in some and not in others.
TEST_F(ChangeRecordingTest, APowerLossKeepsWhatASyncMadeSureOfAndAnySubsetOfTheRest) {
    const std::string sector(512, 's');
    const FileContents before = {{path, bytesOf("0123456789")}, {other, std::nullopt}};
    using Files = std::set<std::pair<std::optional<std::string>, std::optional<std::string>>>;
    const struct {
        const char* what;
        std::vector<FileChange> changes;
        Files states;  // (path, other)
    } cases[] = {
        {"an unsynced write may be lost",
         {{Kind::write, path, 2, bytesOf("WX")}},
         {{"0123456789", std::nullopt}, {"01WX456789", std::nullopt}}},
        {"a synced write is kept, a later one may be lost",
         {{Kind::write, path, 2, bytesOf("WX")},
          {Kind::sync, path, 0, {}},
          {Kind::write, path, 0, bytesOf("A")}},
         {{"01WX456789", std::nullopt}, {"A1WX456789", std::nullopt}}},
        {"a write torn at a sector boundary, in any subset of its sectors",
         {{Kind::write, path, 510, bytesOf("abcd")}},
         {{"0123456789", std::nullopt},
          {"0123456789" + std::string(504, '\0'), std::nullopt},
          {"0123456789" + std::string(500, '\0') + "ab" + std::string(2, '\0'), std::nullopt},
          {"0123456789" + std::string(502, '\0') + "cd", std::nullopt},
          {"0123456789" + std::string(500, '\0') + "abcd", std::nullopt}}},
        {"overwrites of one sector land in either order",
         {{Kind::write, path, 0, bytesOf(sector)}, {Kind::write, path, 0, bytesOf("t")}},
         {{"0123456789", std::nullopt},
          {sector.substr(0, 10), std::nullopt},
          {"t123456789", std::nullopt},
          {"t" + sector.substr(1, 9), std::nullopt},
          {"0123456789" + std::string(502, '\0'), std::nullopt},
          {sector, std::nullopt},
          {"t123456789" + std::string(502, '\0'), std::nullopt},
          {"t" + sector.substr(1), std::nullopt}}},
        {"an unsynced cut may be lost",
         {{Kind::resize, path, 4, {}}},
         {{"0123456789", std::nullopt}, {"0123", std::nullopt}}},
        {"a synced cut is kept",
         {{Kind::resize, path, 4, {}}, {Kind::sync, path, 0, {}}},
         {{"0123", std::nullopt}}},
        {"a creation without a sync of its folder may be lost",
         {{Kind::create, other, 0, {}},
          {Kind::write, other, 0, bytesOf("new")},
          {Kind::sync, other, 0, {}}},
         {{"0123456789", std::nullopt}, {"0123456789", "new"}}},
        {"a creation with a sync of its folder is kept, its unsynced writes may be lost",
         {{Kind::create, other, 0, {}},
          {Kind::folderSync, other, 0, {}},
          {Kind::write, other, 0, bytesOf("new")}},
         {{"0123456789", ""}, {"0123456789", std::string(3, '\0')}, {"0123456789", "new"}}},
        {"a deletion without a sync of its folder may be lost",
         {{Kind::write, path, 0, bytesOf("A")},
          {Kind::sync, path, 0, {}},
          {Kind::remove, path, 0, {}}},
         {{"A123456789", std::nullopt}, {std::nullopt, std::nullopt}}},
        {"a deletion with a sync of its folder is kept",
         {{Kind::remove, path, 0, {}}, {Kind::folderSync, other, 0, {}}},
         {{std::nullopt, std::nullopt}}},
        {"a rename without a sync of its folder is kept at both its paths or at neither",
         {{Kind::create, other, 0, {}},
          {Kind::write, other, 0, bytesOf("new")},
          {Kind::sync, other, 0, {}},
          {Kind::rename, other, 0, {}, path}},
         {{"0123456789", std::nullopt}, {"0123456789", "new"}, {"new", std::nullopt}}},
        {"a rename with a sync of its folder is kept, its file's unsynced writes may be lost",
         {{Kind::create, other, 0, {}},
          {Kind::folderSync, other, 0, {}},
          {Kind::write, other, 0, bytesOf("new")},
          {Kind::rename, other, 0, {}, path},
          {Kind::folderSync, path, 0, {}}},
         {{"", std::nullopt}, {std::string(3, '\0'), std::nullopt}, {"new", std::nullopt}}},
        {"a write and a sync under the new name go to the renamed file",
         {{Kind::create, other, 0, {}},
          {Kind::write, other, 0, bytesOf("ab")},
          {Kind::rename, other, 0, {}, path},
          {Kind::folderSync, path, 0, {}},
          {Kind::write, path, 0, bytesOf("X")},
          {Kind::sync, path, 0, {}}},
         {{"Xb", std::nullopt}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const PowerLoss loss(before, c.changes, c.changes.size());
        constexpr std::uint64_t limit = 64;
        ASSERT_LT(loss.attempts(limit), limit) << "few states: every one is tried";
        Files states;
        for (std::uint64_t i = 0; i < loss.attempts(limit); ++i) {
            FileContents files = loss.attempt(i, limit, 0);
            files.try_emplace(path, bytesOf("0123456789"));  // untouched: as before
            files.try_emplace(other, std::nullopt);
            const auto text = [](const std::optional<Bytes>& content) {
                return content ? std::optional<std::string>(
                                     std::string(content->begin(), content->end()))
                               : std::nullopt;
            };
            states.insert({text(files.at(path)), text(files.at(other))});
        }
        EXPECT_EQ(states, c.states);
    }
}

// Where the states are many, those drawn are states of the model (each
// sector from the file before or from a write), they differ, and one seed
// draws the same ones again.
TEST_F(ChangeRecordingTest, APowerLossWithManyStatesIsSampledAndReplayedBySeed) {
    const FileContents before = {{path, Bytes(8 * 512, 'b')}};
    std::vector<FileChange> changes;
    for (unsigned char w = 0; w < 8; ++w) {
        changes.push_back(
            {Kind::write, path, 0, Bytes(8 * 512, static_cast<unsigned char>('0' + w))});
    }
    const PowerLoss loss(before, changes, changes.size());
    constexpr std::uint64_t limit = 20;
    ASSERT_EQ(loss.attempts(limit), limit);
    std::set<Bytes> drawn;
    for (std::uint64_t i = 0; i < limit; ++i) {
        const Bytes state = *loss.attempt(i, limit, 7).at(path);
        EXPECT_EQ(state, *loss.attempt(i, limit, 7).at(path)) << "replayed";
        ASSERT_EQ(state.size(), 8u * 512);
        for (std::size_t sector = 0; sector < 8; ++sector) {
            const Bytes one(state.begin() + sector * 512, state.begin() + (sector + 1) * 512);
            const unsigned char first = one[0];
            EXPECT_TRUE(first == 'b' || (first >= '0' && first <= '7')) << first;
            EXPECT_EQ(one, Bytes(512, first)) << "a sector is never split";
        }
        drawn.insert(state);
    }
    EXPECT_GT(drawn.size(), limit / 2);
    EXPECT_NE(*loss.attempt(0, limit, 7).at(path), *loss.attempt(0, limit, 8).at(path));
}

}  // namespace
}  // namespace tl2::platform::test
