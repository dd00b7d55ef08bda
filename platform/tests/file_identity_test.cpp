// A file's identity: what tells a journal's archive from a copy of it or from
// another file put in its place.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "test_files.h"

namespace tl2::platform::test {
namespace {

using FileIdentityTest = FileTest;

// Uses EXPECT because ASSERT cannot return from a function that yields a value; after a failure
// the test goes on with whatever identity holds.
FileIdentity identityOf(File& file) {
    FileIdentity identity;
    EXPECT_TRUE(file.identity(&identity));
    return identity;
}

// The handle is closed on return, so the caller may rewrite or replace the file afterwards. A file
// that cannot be opened is recorded as a failure and gives a default identity.
FileIdentity identityAt(const std::string& path) {
    const auto file = openShared(path);
    EXPECT_NE(file, nullptr) << path;
    return file ? identityOf(*file) : FileIdentity{};
}

TEST_F(FileIdentityTest, TwoHandlesOfOneFileAgree) {
    writeWholeFile(path, "archive");
    const auto first = openShared(path);
    const auto second = openShared(path);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(identityOf(*first), identityOf(*second));
    const std::string roundabout = (dir.path() / "." / "data.bin").string();
    EXPECT_EQ(identityOf(*first), identityAt(roundabout));
}

TEST_F(FileIdentityTest, RewritingAFileInPlaceKeepsItsIdentity) {
    writeWholeFile(path, "old revision");
    const FileIdentity before = identityAt(path);
    // Different in length as well as in content, so neither may enter into the identity.
    writeWholeFile(path, "the next revision, written over the same file");
    EXPECT_EQ(identityAt(path), before) << "only the contents can tell these apart";
}

TEST_F(FileIdentityTest, ACopyOrARenamedReplacementIsAnotherFile) {
    writeWholeFile(path, "archive");
    const FileIdentity original = identityAt(path);

    const std::string copy = dir.file("copy.bin");
    std::filesystem::copy_file(path, copy);
    EXPECT_NE(identityAt(copy), original) << "equal contents";

    const std::string replacement = dir.file("replacement.bin");
    // Created while the original still exists, so the file system cannot give it the original's
    // identity again, as it might after a deletion.
    writeWholeFile(replacement, "archive");
    std::filesystem::rename(replacement, path);
    EXPECT_NE(identityAt(path), original) << "same path, same contents, put there by rename";
}

}  // namespace
}  // namespace tl2::platform::test
