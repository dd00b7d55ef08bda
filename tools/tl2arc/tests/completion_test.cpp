// The bash completion that tl2arc prints completes subcommands and each
// subcommand's options; run in a real bash where there is one.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "archive_builder.h"
#include "tool_fixture.h"

namespace tl2::test {
namespace {

#ifndef _WIN32
// Takes the completion script that tl2arc prints, sources it in a bash child process together with
// a small probe, and compares what the probe echoes. The probe sets the variables that bash itself
// would set at a Tab key and then calls the completion function. popen and bash limit this to
// systems other than Windows; the refusal of another shell is tested everywhere.
std::string runBash(const std::string& script) {
    std::string output;
    FILE* pipe = popen(("bash " + script).c_str(), "r");
    if (pipe == nullptr) return output;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
    pclose(pipe);
    return output;
}

TEST_F(ToolTest, BashCompletesSubcommandsAndTheirOptions) {
    const ToolRun run = runTl2arc({"completion", "bash"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string completion = path("tl2arc.bash");
    writeFileBytes(completion, Bytes(run.out.begin(), run.out.end()));
    // COMP_CWORD is the index of the last word: "tl2arc ma" has two words, so index 1, "ma", is
    // completed. Each call echoes its candidates on one line.
    const std::string probe =
        "source '" + completion +
        "'\n"
        "complete_words() { COMP_WORDS=(\"$@\"); COMP_CWORD=$(($# - 1)); _tl2arc_complete; "
        "echo \"${COMPREPLY[*]}\"; }\n"
        "complete_words tl2arc ma\n"
        "complete_words tl2arc make-patch old new out --reg\n"
        "complete_words tl2arc check-control --\n";
    const std::string probeFile = path("probe.sh");
    writeFileBytes(probeFile, Bytes(probe.begin(), probe.end()));
    EXPECT_EQ(runBash(probeFile),
              "make-patch\n"
              "--registry --registry-path\n"
              "--help --help-all\n");
}
#endif

TEST_F(ToolTest, CompletionIsOnlyForBash) {
    EXPECT_EQ(runTl2arc({"completion", "zsh"}).exitCode, 2);
}

}  // namespace
}  // namespace tl2::test
