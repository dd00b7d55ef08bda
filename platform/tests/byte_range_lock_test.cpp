// Byte-range locks that never wait, as LockFile has them: a lock excludes
// every overlapping lock of any handle (its own included), an unlock names
// exactly a held range, and closing a handle releases its locks.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "test_files.h"

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

namespace tl2::platform::test {
namespace {

constexpr std::uint64_t headerLength = 64;

enum LockProbe { lockGranted = 0, lockRefused = 1, probeFailed = 2 };

// Child mode: opens args[0] read-shared and tries to lock args[1] bytes from
// args[2]; exits with a LockProbe.
int lockInChild(const std::vector<std::string>& args) {
    if (args.size() != 3) return probeFailed;
    auto file = openShared(args[0]);
    if (file == nullptr) return probeFailed;
    return file->lockRange(std::stoull(args[1]), std::stoull(args[2])) ? lockGranted : lockRefused;
}
const bool lockInChildRegistered = tl2::test::registerChildMode("lock", lockInChild);

int lockInOtherProcess(const std::string& path, std::uint64_t offset, std::uint64_t length) {
    return tl2::test::runChildMode("lock", {path, std::to_string(offset), std::to_string(length)});
}

class ByteRangeLockTest : public FileTest {
protected:
    void SetUp() override {
        writeWholeFile(path, std::string(256, 'x'));
        first = openShared(path);
        second = openShared(path);
        ASSERT_NE(first, nullptr);
        ASSERT_NE(second, nullptr);
    }

    std::unique_ptr<File> first;
    std::unique_ptr<File> second;
};

TEST_F(ByteRangeLockTest, OverlappingRequestsFailForTheSameAndForAnotherHandle) {
    ASSERT_TRUE(first->lockRange(0, headerLength));
    struct Case {
        std::uint64_t offset;
        std::uint64_t length;
        bool overlaps;
    };
    const Case cases[] = {
        {0, headerLength, true}, {10, 1, true},  {63, 1, true},
        {60, 100, true},         {64, 1, false}, {100, 20, false},
    };
    for (const auto& c : cases) {
        for (File* handle : {first.get(), second.get()}) {
            const bool ownHandle = handle == first.get();
            EXPECT_EQ(handle->lockRange(c.offset, c.length), !c.overlaps)
                << "offset " << c.offset << (ownHandle ? " same handle" : " other handle");
            if (!c.overlaps) {
                EXPECT_TRUE(handle->unlockRange(c.offset, c.length));
            }
        }
    }
}

TEST_F(ByteRangeLockTest, UnlockMustNameExactlyARangeOfThisHandle) {
    ASSERT_TRUE(first->lockRange(0, headerLength));
    EXPECT_FALSE(first->unlockRange(0, 32));
    EXPECT_FALSE(first->unlockRange(0, 128));
    EXPECT_FALSE(first->unlockRange(1, headerLength));
    EXPECT_FALSE(second->unlockRange(0, headerLength));
    EXPECT_FALSE(second->lockRange(0, 1)) << "failed unlocks must leave the lock held";

    EXPECT_TRUE(first->unlockRange(0, headerLength));
    EXPECT_FALSE(first->unlockRange(0, headerLength)) << "already unlocked";
    EXPECT_TRUE(second->lockRange(0, headerLength));
}

// Adjacent ranges of one handle stay two locks: unlocking one leaves the
// other held, byte for byte.
TEST_F(ByteRangeLockTest, AdjacentRangesOfOneHandleAreUnlockedSeparately) {
    ASSERT_TRUE(first->lockRange(0, headerLength));
    ASSERT_TRUE(first->lockRange(headerLength, headerLength));
    ASSERT_TRUE(first->unlockRange(0, headerLength));

    EXPECT_FALSE(second->lockRange(headerLength, 1));
    EXPECT_FALSE(second->lockRange(2 * headerLength - 1, 1));
    EXPECT_TRUE(second->lockRange(0, headerLength));
}

TEST_F(ByteRangeLockTest, LocksMayLieBeyondTheEndOfTheFile) {
    ASSERT_TRUE(first->lockRange(1000, 10));
    EXPECT_FALSE(second->lockRange(1009, 100));
    EXPECT_TRUE(second->lockRange(1010, 100));
}

TEST_F(ByteRangeLockTest, TheWholeFileLockAndTheHeaderLockExcludeEachOther) {
    ASSERT_TRUE(first->lockRange(0, headerLength));
    EXPECT_FALSE(second->lockRange(0, wholeFileLength));
    EXPECT_FALSE(first->lockRange(0, wholeFileLength));
    ASSERT_TRUE(first->unlockRange(0, headerLength));

    ASSERT_TRUE(second->lockRange(0, wholeFileLength));
    EXPECT_FALSE(first->lockRange(0, headerLength));
    EXPECT_FALSE(first->lockRange(1ull << 40, 1))
        << "the whole-file lock reaches far beyond the end";
    EXPECT_TRUE(second->unlockRange(0, wholeFileLength));
    EXPECT_TRUE(first->lockRange(0, headerLength));
}

TEST_F(ByteRangeLockTest, ClosingAHandleReleasesItsLocks) {
    ASSERT_TRUE(first->lockRange(0, headerLength));
    ASSERT_TRUE(first->lockRange(200, 10));
    first.reset();
    EXPECT_TRUE(second->lockRange(0, headerLength));
    EXPECT_TRUE(second->lockRange(205, 1));
}

TEST_F(ByteRangeLockTest, EmptyAndWrappingRangesAreRefused) {
    EXPECT_FALSE(first->lockRange(0, 0));
    EXPECT_FALSE(first->lockRange(~std::uint64_t{0}, 2));
    EXPECT_FALSE(first->unlockRange(0, 0));
}

TEST_F(ByteRangeLockTest, AnEditHandleRefusesItsOwnOverlappingLocks) {
    first.reset();
    second.reset();
    auto editor = openExclusive(path);
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(editor->lockRange(0, headerLength));
    EXPECT_FALSE(editor->lockRange(0, wholeFileLength));
    EXPECT_TRUE(editor->unlockRange(0, headerLength));
    EXPECT_TRUE(editor->lockRange(0, wholeFileLength));
}

// The handle holding a lock reads its bytes freely, and a lock keeps no one
// from bytes outside it. Whether another handle may read the locked bytes is
// left open: Windows refuses it, but Wine 8 lets the read through, and POSIX
// locks stay advisory by design.
TEST_F(ByteRangeLockTest, TheOwnerReadsItsLockedRange) {
    ASSERT_TRUE(first->lockRange(0, headerLength));
    char buffer[16];
    std::uint32_t got = 0;
    EXPECT_TRUE(first->readAt(0, buffer, sizeof buffer, &got));
    EXPECT_EQ(got, sizeof buffer);
    EXPECT_TRUE(second->readAt(headerLength, buffer, sizeof buffer, &got));
    EXPECT_EQ(got, sizeof buffer);
}

TEST_F(ByteRangeLockTest, LocksOfAnotherProcess) {
    ASSERT_TRUE(first->lockRange(0, headerLength));
    EXPECT_EQ(lockInOtherProcess(path, headerLength, 10), lockGranted);
#ifdef _WIN32
    EXPECT_EQ(lockInOtherProcess(path, 0, headerLength), lockRefused);
    EXPECT_EQ(lockInOtherProcess(path, 0, wholeFileLength), lockRefused);
#else
    // Read-only descriptors take shared locks on POSIX, so two read-only
    // handles in different processes do not exclude each other there.
    EXPECT_EQ(lockInOtherProcess(path, 0, headerLength), lockGranted);
#endif
    ASSERT_TRUE(first->unlockRange(0, headerLength));
    EXPECT_EQ(lockInOtherProcess(path, 0, headerLength), lockGranted);

    ASSERT_TRUE(second->lockRange(100, 10));
    second.reset();
    EXPECT_EQ(lockInOtherProcess(path, 100, 10), lockGranted) << "closing released it";
}

#ifndef _WIN32
// Child mode: whether another process's lock covers the range args[1],
// args[2] of args[0] for a writer; exits with a LockProbe.
int probeWriteLockInChild(const std::vector<std::string>& args) {
    if (args.size() != 3) return probeFailed;
    const int fd = ::open(args[0].c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return probeFailed;
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_whence = SEEK_SET;
    probe.l_start = static_cast<off_t>(std::stoull(args[1]));
    probe.l_len = static_cast<off_t>(std::stoull(args[2]));
    const int result = ::fcntl(fd, F_OFD_GETLK, &probe);
    ::close(fd);
    if (result != 0) return probeFailed;
    return probe.l_type == F_UNLCK ? lockGranted : lockRefused;
}
const bool probeRegistered =
    tl2::test::registerChildMode("probe-write-lock", probeWriteLockInChild);

// What another process sees of this process's locks, read-only handle or
// not; a whole-file lock reaches to any offset.
TEST_F(ByteRangeLockTest, OtherProcessesSeeTheLocksOnPosix) {
    auto probe = [&](std::uint64_t offset, std::uint64_t length) {
        return tl2::test::runChildMode("probe-write-lock",
                                       {path, std::to_string(offset), std::to_string(length)});
    };
    ASSERT_TRUE(first->lockRange(0, headerLength));
    EXPECT_EQ(probe(0, 1), lockRefused);
    EXPECT_EQ(probe(headerLength, 1), lockGranted);
    ASSERT_TRUE(first->unlockRange(0, headerLength));
    EXPECT_EQ(probe(0, 1), lockGranted);

    ASSERT_TRUE(second->lockRange(0, wholeFileLength));
    EXPECT_EQ(probe(1ull << 62, 1), lockRefused);
}
#endif

}  // namespace
}  // namespace tl2::platform::test
