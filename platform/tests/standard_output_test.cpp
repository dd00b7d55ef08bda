// Standard output: what is written arrives, and a reader that has gone
// away neither kills the process nor changes its signal handling.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "tl2/platform/system.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <signal.h>
#include <unistd.h>
#endif

namespace tl2::platform {
namespace {

// Standard output redirected into a pipe for one test, then restored.
class StandardOutputPipe {
public:
#ifdef _WIN32
    StandardOutputPipe() : saved_(GetStdHandle(STD_OUTPUT_HANDLE)) {
        // Text still buffered by the C library has to reach the real output before the
        // redirection.
        std::fflush(stdout);
        CreatePipe(&reader_, &writer_, nullptr, 0);
        SetStdHandle(STD_OUTPUT_HANDLE, writer_);
    }
    ~StandardOutputPipe() {
        // The old handle goes back first, so that standard output does not refer to a closed
        // handle. saved_ itself is not closed, as it was only borrowed.
        SetStdHandle(STD_OUTPUT_HANDLE, saved_);
        CloseHandle(writer_);
        closeReader();
    }
    std::string read(std::uint32_t count) {
        std::string bytes(count, '\0');
        DWORD got = 0;
        ReadFile(reader_, bytes.data(), count, &got, nullptr);
        bytes.resize(got);
        return bytes;
    }
    void closeReader() {
        if (reader_ != nullptr) CloseHandle(reader_);
        // Clearing the handle makes a second call harmless: the destructor calls this again after
        // a test has closed the reader itself.
        reader_ = nullptr;
    }

private:
    HANDLE saved_;
    HANDLE reader_ = nullptr;
    HANDLE writer_ = nullptr;
#else
    StandardOutputPipe() {
        std::fflush(stdout);
        int ends[2] = {-1, -1};
        EXPECT_EQ(::pipe(ends), 0);
        reader_ = ends[0];
        // saved_ keeps the original output open under another number. Once the write end sits on
        // STDOUT_FILENO its first number is closed, which leaves standard output as the write end.
        saved_ = ::dup(STDOUT_FILENO);
        ::dup2(ends[1], STDOUT_FILENO);
        ::close(ends[1]);
    }
    // Putting saved_ back over STDOUT_FILENO also closes the pipe's write end, which has no other
    // number here.
    ~StandardOutputPipe() {
        ::dup2(saved_, STDOUT_FILENO);
        ::close(saved_);
        closeReader();
    }
    // Makes one read of at most count bytes and returns what came, or an empty string on an error.
    // It blocks while the pipe is empty, because this process holds the write end, so something
    // must have been written first.
    std::string read(std::uint32_t count) {
        std::string bytes(count, '\0');
        const ssize_t got = ::read(reader_, bytes.data(), count);
        bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        return bytes;
    }
    void closeReader() {
        if (reader_ >= 0) ::close(reader_);
        reader_ = -1;
    }

private:
    int saved_ = -1;
    int reader_ = -1;
#endif
};

TEST(StandardOutputTest, WhatIsWrittenArrives) {
    StandardOutputPipe pipe;
    void* handle = standardOutputHandle();
    ASSERT_NE(handle, nullptr);
    writeIgnoringErrors(handle, "entry 1 of 3\n", 13);
    // Asks for more than the 13 bytes written, so that extra output would show up in the
    // comparison.
    EXPECT_EQ(pipe.read(64), "entry 1 of 3\n");
}

TEST(StandardOutputTest, AClosedPipeIsIgnored) {
#ifndef _WIN32
    sigset_t maskBefore;
    ::pthread_sigmask(SIG_SETMASK, nullptr, &maskBefore);
#endif
    {
        StandardOutputPipe pipe;
        // With no reader left, each write below meets a broken pipe, which on POSIX raises SIGPIPE
        // and by default ends the process.
        pipe.closeReader();
        // Repeated, so that a first write which upset the signal state would show in the later
        // ones.
        for (int i = 0; i < 3; ++i) writeIgnoringErrors(standardOutputHandle(), "lost\n", 5);
    }
    writeIgnoringErrors(nullptr, "nowhere\n", 8);
#ifndef _WIN32
    // The signal was neither left pending nor handled by a changed disposition.
    sigset_t pending;
    ::sigpending(&pending);
    EXPECT_EQ(sigismember(&pending, SIGPIPE), 0);
    struct sigaction action {};
    ::sigaction(SIGPIPE, nullptr, &action);
    // Compares with the default and not with an earlier value, so this test needs a program that
    // leaves SIGPIPE alone.
    EXPECT_EQ(action.sa_handler, SIG_DFL);
    sigset_t maskAfter;
    ::pthread_sigmask(SIG_SETMASK, nullptr, &maskAfter);
    EXPECT_EQ(sigismember(&maskAfter, SIGPIPE), sigismember(&maskBefore, SIGPIPE));
#endif
}

}  // namespace
}  // namespace tl2::platform
