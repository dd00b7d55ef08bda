// Standard output: what is written arrives, and a reader that has gone
// away neither kills the process nor changes its signal handling.
#include <gtest/gtest.h>
#include <tl2/standard_output_pipe.h>

#include <cstdio>
#include <string>

#include "tl2/platform/system.h"

#ifndef _WIN32
#include <signal.h>
#endif

namespace tl2::platform {
namespace {

using tl2::test::StandardOutputPipe;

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
