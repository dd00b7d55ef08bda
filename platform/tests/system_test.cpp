// Pages, the clock, the debug output and the re-entrant lock.
#include "tl2/platform/system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tl2/test_support.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace tl2::platform {
namespace {

// Tries the basic services of the platform layer one by one. Pages are allocated, checked for
// zeros, filled and given back with the size they were requested with; the clock is held against
// std::chrono; debug lines are caught by a DebugLineCapture or by a pipe put in place of standard
// error; and RecursiveMutex is entered twice by its owner while other threads compete for it or
// ask who holds it.
TEST(PagesTest, AreZeroFilledAndWritable) {
    // One byte and 1,048,579 bytes are not whole numbers of pages, so sizes that need rounding up
    // are covered as well.
    for (std::size_t bytes :
         {std::size_t{1}, std::size_t{4096}, std::size_t{65536}, std::size_t{(1u << 20) + 3}}) {
        auto* pages = static_cast<unsigned char*>(allocatePages(bytes));
        ASSERT_NE(pages, nullptr) << bytes;
        EXPECT_TRUE(std::all_of(pages, pages + bytes, [](unsigned char b) { return b == 0; }))
            << bytes;
        std::memset(pages, 0xA5, bytes);
        EXPECT_EQ(pages[bytes - 1], 0xA5);
        freePages(pages, bytes);
    }
}

TEST(PagesTest, NothingForZeroBytes) {
    EXPECT_EQ(allocatePages(0), nullptr);
}

// FILETIME counts 100 ns from 1601; the C++ system clock counts from 1970.
TEST(ClockTest, GivesTheCurrentTimeAsAFileTime) {
    using namespace std::chrono;
    constexpr std::int64_t ticksFrom1601To1970 = 116444736000000000;
    // Read on both sides of the call, so the file time must lie between the two, give or take the
    // slack. A microsecond is ten ticks of 100 ns, hence the factor 10 below.
    const auto before = duration_cast<microseconds>(system_clock::now().time_since_epoch());
    const auto fileTime = static_cast<std::int64_t>(systemTimeAsFileTime());
    const auto after = duration_cast<microseconds>(system_clock::now().time_since_epoch());

    const std::int64_t slack = 20'000'000;  // two seconds, for clocks of different grain
    EXPECT_GE(fileTime, ticksFrom1601To1970 + before.count() * 10 - slack);
    EXPECT_LE(fileTime, ticksFrom1601To1970 + after.count() * 10 + slack);
}

TEST(DebugOutputTest, ASinkReceivesTheExactLinesInOrder) {
    tl2::test::DebugLineCapture capture;
    debugOutput("Exception in flush.\n");
    debugOutput("");
    // Null is dropped while the empty string before it is delivered, so four calls give three
    // lines.
    debugOutput(nullptr);
    debugOutput("second line\n");
    EXPECT_EQ(capture.lines(),
              (std::vector<std::string>{"Exception in flush.\n", "", "second line\n"}));
}

TEST(DebugOutputTest, AReplacedSinkIsNoLongerCalled) {
    std::vector<std::string> outer;
    {
        tl2::test::DebugLineCapture first;
        debugOutput("one\n");
        // Copied out because the capture ends with this block.
        outer = first.lines();
    }
    tl2::test::DebugLineCapture second;
    debugOutput("two\n");
    EXPECT_EQ(outer, std::vector<std::string>{"one\n"});
    EXPECT_EQ(second.lines(), std::vector<std::string>{"two\n"});
}

#ifndef _WIN32
// Without a sink the line goes to standard error in one piece.
TEST(DebugOutputTest, WithoutASinkTheLineGoesToStandardError) {
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const int savedError = ::dup(STDERR_FILENO);
    ::dup2(pipeEnds[1], STDERR_FILENO);
    // Nobody reads the pipe yet; the line is short enough to wait in its buffer, so the write does
    // not block.
    debugOutput("to standard error\n");
    ::dup2(savedError, STDERR_FILENO);
    ::close(savedError);
    ::close(pipeEnds[1]);
    char buffer[64] = {};
    const ssize_t got = ::read(pipeEnds[0], buffer, sizeof buffer - 1);
    ::close(pipeEnds[0]);
    // A failed read returns -1, which as a size would be enormous; it is turned into an empty
    // string, and the comparison fails cleanly.
    EXPECT_EQ(std::string(buffer, got > 0 ? static_cast<std::size_t>(got) : 0),
              "to standard error\n");
}
#endif

TEST(RecursiveMutexTest, IsReenteredByItsOwnerAndExcludesOtherThreads) {
    RecursiveMutex mutex;
    long counter = 0;
    auto work = [&] {
        for (int i = 0; i < 20000; ++i) {
            mutex.lock();
            mutex.lock();  // a second entry by the owner must not block
            // Reading, yielding and writing back are separate steps, so that without exclusion
            // both threads could read the same value and one increment would be lost. Two threads
            // of 20000 rounds reach 40000 only if none is.
            const long seen = counter;
            std::this_thread::yield();
            counter = seen + 1;
            mutex.unlock();
            mutex.unlock();
        }
    };
    std::thread a(work);
    std::thread b(work);
    a.join();
    b.join();
    EXPECT_EQ(counter, 40000);
}

TEST(RecursiveMutexTest, KnowsWhetherTheCallingThreadHoldsIt) {
    RecursiveMutex mutex;
    // Asks from a new thread. The result starts as true, so false must come from that thread, and
    // join makes sure it is there before it is returned.
    const auto heldElsewhere = [&] {
        bool held = true;
        std::thread([&] { held = mutex.heldByThisThread(); }).join();
        return held;
    };
    EXPECT_FALSE(mutex.heldByThisThread());
    mutex.lock();
    mutex.lock();
    EXPECT_TRUE(mutex.heldByThisThread());
    EXPECT_FALSE(heldElsewhere());
    mutex.unlock();
    EXPECT_TRUE(mutex.heldByThisThread()) << "one entry is still to be undone";
    mutex.unlock();
    EXPECT_FALSE(mutex.heldByThisThread());
    EXPECT_FALSE(heldElsewhere());
}

}  // namespace
}  // namespace tl2::platform
