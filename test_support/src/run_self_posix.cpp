/*
 * Starts the running program again with the given arguments and returns its exit code, or -1 when
 * starting, waiting or a normal exit fails.
 */
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>

#include "tl2/test_support.h"

extern char** environ;

namespace tl2::test {

int runSelf(const std::vector<std::string>& args) {
    static const char self[] = "/proc/self/exe";
    std::vector<char*> argv{const_cast<char*>(self)};
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    pid_t child = 0;
    if (posix_spawn(&child, self, nullptr, nullptr, argv.data(), environ) != 0) return -1;
    int status = 0;
    // A signal can interrupt the wait, which then starts over.
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace tl2::test
