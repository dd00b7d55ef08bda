// Failures on demand: exactly the planned calls fail, at the planned point
// only; a failed read or write transfers nothing, a partial write the first
// half of its bytes, and a failed delete or new folder changes nothing.
#include "tl2/platform/fault_injection.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "test_files.h"
#include "tl2/platform/system.h"

namespace tl2::platform::test {
namespace {

// Runs planned faults through real calls on a ten-byte file that stays open during the test. A
// test sets a plan with injectFault, call() performs one operation at the given point and reduces
// its result to a bool, and calls() strings several of them together, so that "++-" shows both
// that a call failed and which one. The plans are held outside the fixture, so TearDown clears
// them before another test can meet them.
class FaultInjectionTest : public FileTest {
protected:
    void SetUp() override {
        writeWholeFile(path, "0123456789");
        // Asks for sole use of the file, so tests that read it back by path reset this handle
        // first.
        file = openFile(path, Access::readWrite, Share::none);
        ASSERT_NE(file, nullptr);
    }
    void TearDown() override { clearFaults(); }

    // One call of the platform layer at point; true when it succeeded.
    bool call(FaultPoint point) {
        char buffer[4];
        std::uint32_t count = 0;
        std::uint64_t size = 0;
        switch (point) {
            // The returned handle is a temporary that closes with this statement, so the next call
            // can open the same file again, and createAlways accepts that it exists by then.
            case FaultPoint::open:
                return openFile(dir.file("other.bin"), Access::readWrite, Share::none,
                                Disposition::createAlways) != nullptr;
            case FaultPoint::read:
                return file->readAt(0, buffer, sizeof buffer, &count);
            // Writes the four bytes the file already starts with, so any number of calls leaves
            // its contents as SetUp made them.
            case FaultPoint::write:
                return file->writeAt(0, "0123", 4, &count);
            case FaultPoint::size:
                return file->size(&size);
            // Ten is the length the file already has, so success changes nothing.
            case FaultPoint::setEndOfFile:
                return file->setEndOfFile(10);
            // Unlocking at once leaves the range free for the next call. The plan has to count the
            // lockRange alone: if unlockRange counted too, a fault planned for the third call
            // would already hit the second round.
            case FaultPoint::lock:
                return file->lockRange(0, 1) && file->unlockRange(0, 1);
            case FaultPoint::sync:
                return file->sync();
            case FaultPoint::pages:
                if (void* pages = allocatePages(4096)) {
                    freePages(pages, 4096);
                    return true;
                }
                return false;
            // Success removes the victim, so a new one is written before every attempt; one left
            // by a failed attempt is simply overwritten.
            case FaultPoint::remove:
                writeWholeFile(dir.file("victim.bin"), "x");
                return deleteFile(dir.file("victim.bin").c_str());
            case FaultPoint::syncFolder:
                return syncFolderOf(path.c_str());
            // An existing folder cannot be created again, so every attempt takes a new name.
            case FaultPoint::createFolder: {
                const std::string folder = dir.file("folder" + std::to_string(++folders));
                return createDirectory(folder.c_str()) && pathExists(folder.c_str());
            }
            // The same operation as for the write point, but under a plan of its own: writeAt
            // passes both points, and a fault at either makes it fail.
            case FaultPoint::partialWrite:
                return file->writeAt(0, "0123", 4, &count);
        }
        return false;
    }

    // The results of count calls at point, '+' for success and '-' for failure.
    std::string calls(FaultPoint point, int count) {
        std::string results;
        for (int i = 0; i < count; ++i) results += call(point) ? '+' : '-';
        return results;
    }

    std::unique_ptr<File> file;
    // Counts attempts, not folders made: a failed call uses up its number too.
    int folders = 0;
};

// The tests that loop over the points see just what is listed here, so a new point needs an entry
// in this array as well as a case in call().
const FaultPoint allPoints[] = {
    FaultPoint::open,       FaultPoint::read,         FaultPoint::write,
    FaultPoint::size,       FaultPoint::setEndOfFile, FaultPoint::lock,
    FaultPoint::sync,       FaultPoint::pages,        FaultPoint::remove,
    FaultPoint::syncFolder, FaultPoint::createFolder, FaultPoint::partialWrite};

TEST_F(FaultInjectionTest, EveryPointFailsExactlyThePlannedCall) {
    for (FaultPoint point : allPoints) {
        const int index = static_cast<int>(point);
        // Counting starts with this plan, so calls made earlier do not matter: with 3, the next
        // two succeed and the one after them fails.
        injectFault(point, 3);
        EXPECT_EQ(calls(point, 2), "++") << "point " << index;
        EXPECT_FALSE(faultFired(point)) << "point " << index << ", not yet reached";
        // The first of these is the planned third call. A one-time plan is spent by it, so the two
        // that follow succeed.
        EXPECT_EQ(calls(point, 3), "-++") << "point " << index;
        EXPECT_TRUE(faultFired(point)) << "point " << index << ", reached";

        // Takes the place of a plan that has already fired and must also reset what faultFired
        // reports. From the second call on everything fails, hence one plus and three minuses.
        injectFault(point, 2, true);
        EXPECT_FALSE(faultFired(point)) << "point " << index << ", a new plan";
        EXPECT_EQ(calls(point, 4), "+---") << "point " << index << ", persistent";
        EXPECT_TRUE(faultFired(point)) << "point " << index << ", persistent";
        clearFaults();
        EXPECT_FALSE(faultFired(point)) << "point " << index << ", cleared";
        EXPECT_EQ(calls(point, 2), "++") << "point " << index << ", cleared";
    }
}

TEST_F(FaultInjectionTest, APlanAffectsOnlyItsOwnPoint) {
    // Persistent, so the plan is in force during the whole loop and still there for the read at
    // the end.
    injectFault(FaultPoint::read, 1, true);
    for (FaultPoint point : allPoints) {
        if (point != FaultPoint::read) {
            EXPECT_TRUE(call(point)) << static_cast<int>(point);
        }
    }
    EXPECT_FALSE(call(FaultPoint::read));
}

TEST_F(FaultInjectionTest, ANewPlanReplacesTheOldOneAndBelowOneForgetsIt) {
    injectFault(FaultPoint::write, 1);
    // Had the first plan survived, the first call would fail. Instead the count restarts at the
    // new plan, and the third of the four calls is the one that fails.
    injectFault(FaultPoint::write, 3);
    EXPECT_EQ(calls(FaultPoint::write, 4), "++-+");

    injectFault(FaultPoint::write, 1, true);
    // Zero names no call, so it withdraws the plan for this point, even a persistent one.
    injectFault(FaultPoint::write, 0);
    EXPECT_EQ(calls(FaultPoint::write, 2), "++");
}

TEST_F(FaultInjectionTest, AFailedReadOrWriteTransfersNothing) {
    char buffer[4] = {'a', 'b', 'c', 'd'};
    // A count the call could not produce for a four-byte buffer, so the zero expected below must
    // have been stored by the failing call.
    std::uint32_t count = 99;
    injectFault(FaultPoint::read, 1);
    EXPECT_FALSE(file->readAt(0, buffer, sizeof buffer, &count));
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(std::string(buffer, 4), "abcd");

    injectFault(FaultPoint::write, 1);
    count = 99;
    EXPECT_FALSE(file->writeAt(2, "XY", 2, &count));
    EXPECT_EQ(count, 0u);
    file.reset();
    EXPECT_EQ(readWholeFile(path), "0123456789");
}

// A disk that fills up during a write: the first half of the bytes arrive.
TEST_F(FaultInjectionTest, APartialWritePutsTheFirstHalfAndFails) {
    std::uint32_t count = 99;
    injectFault(FaultPoint::partialWrite, 1);
    EXPECT_FALSE(file->writeAt(2, "WXYZ", 4, &count));
    // Half of four bytes: W and X land at offsets 2 and 3, while 4 and 5 keep their digits. With
    // "ab" written at 8 afterwards, the file reads 01WX4567ab.
    EXPECT_EQ(count, 2u);
    EXPECT_TRUE(file->writeAt(8, "ab", 2, &count)) << "a transient fault";
    file.reset();
    EXPECT_EQ(readWholeFile(path), "01WX4567ab");
}

TEST_F(FaultInjectionTest, AFailedDeleteOrNewFolderChangesNothing) {
    injectFault(FaultPoint::remove, 1);
    EXPECT_FALSE(deleteFile(path.c_str()));
    EXPECT_TRUE(pathExists(path.c_str()));

    injectFault(FaultPoint::createFolder, 1);
    EXPECT_FALSE(createDirectory(dir.file("new").c_str()));
    EXPECT_FALSE(pathExists(dir.file("new").c_str()));
}

TEST_F(FaultInjectionTest, AFailedOpenReportsOtherAndCreatesNothing) {
    injectFault(FaultPoint::open, 1);
    // Starts as none, so the value checked below has to come from the failed call.
    OpenError error = OpenError::none;
    EXPECT_EQ(openFile(dir.file("new.bin"), Access::readWrite, Share::none,
                       Disposition::createAlways, &error),
              nullptr);
    EXPECT_EQ(error, OpenError::other);
    // createAlways would have made the file, so its absence shows that the fault strikes before
    // anything is created.
    EXPECT_FALSE(pathExists(dir.file("new.bin").c_str()));
}

// Calls from several threads consume the plan one by one: a one-time fault
// fires exactly once, a persistent one from the planned call on.
TEST_F(FaultInjectionTest, ConcurrentCallsCountEachCallOnce) {
    constexpr int threads = 4;
    constexpr int callsPerThread = 5000;
    for (bool persistent : {false, true}) {
        // More than the 5000 calls of one thread, so the planned call is reached only if calls
        // from different threads add up in one count.
        injectFault(FaultPoint::size, 7000, persistent);
        std::atomic<int> failures{0};
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t) {
            workers.emplace_back([&] {
                for (int i = 0; i < callsPerThread; ++i) {
                    // Asks the plan directly, without a file operation, which still uses up one
                    // call of it.
                    if (shouldFail(FaultPoint::size)) ++failures;
                }
            });
        }
        for (auto& worker : workers) worker.join();
        // Of 20000 calls the first 6999 pass; a persistent plan fails the remaining 13001, a
        // one-time plan just number 7000.
        EXPECT_EQ(failures.load(), persistent ? threads * callsPerThread - 6999 : 1)
            << (persistent ? "persistent" : "once");
    }
}

}  // namespace
}  // namespace tl2::platform::test
