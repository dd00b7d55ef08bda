// The command line as a person types it: the global options, help, and the
// one style of every usage error (a "tl2arc:" line, exit code 2).
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "archive_builder.h"
#include "tool_fixture.h"

namespace tl2::test {
namespace {

struct CommandLineCase {
    std::vector<std::string> args;
    int exitCode;
    std::string out;  // a part of standard output, or "" for none at all
    std::string err;  // the start of standard error, or "" for none at all
};

void expectRun(const CommandLineCase& row) {
    SCOPED_TRACE(testing::PrintToString(row.args));
    const ToolRun run = runTl2arc(row.args);
    EXPECT_EQ(run.exitCode, row.exitCode) << run.err;
    if (row.out.empty()) {
        EXPECT_EQ(run.out, "");
    } else {
        EXPECT_NE(run.out.find(row.out), std::string::npos) << run.out;
    }
    if (row.err.empty()) {
        EXPECT_EQ(run.err, "");
    } else {
        EXPECT_EQ(run.err.substr(0, row.err.size()), row.err);
    }
}

TEST_F(ToolTest, TheCommandLineAsAPersonTypesIt) {
    const CommandLineCase rows[] = {
        {{"--version"}, 0, "tl2arc 1.", ""},
        {{"help"}, 0, "Usage: tl2arc [OPTIONS] SUBCOMMAND", ""},
        {{"help", "merge"}, 0, "Usage: tl2arc merge [OPTIONS] INSTALLED PATCH", ""},
        {{"help", "lsit"},
         2,
         "",
         "tl2arc: help: unknown command \"lsit\"; did you mean \"list\"?\n"},
        {{"lsit", "a.dat"}, 2, "", "tl2arc: unknown command \"lsit\"; did you mean \"list\"?\n"},
        {{"-q", "mege", "a.dat", "b.dat"},
         2,
         "",
         "tl2arc: unknown command \"mege\"; did you mean \"merge\"?\n"},
        {{"frobnicate"}, 2, "", "tl2arc: unknown command \"frobnicate\"\n"},
        {{}, 2, "", "tl2arc: a command is required\nRun \"tl2arc --help\""},
        {{"list"}, 2, "", "tl2arc: list: ARCHIVE is required\nRun \"tl2arc list --help\""},
        {{"list", "a.dat", "b.dat", "c.dat", "d.dat"},
         2,
         "",
         "tl2arc: list: unexpected arguments: b.dat c.dat d.dat\n"},
        {{"list", "-x", "a.dat", "--long", "b.dat"},
         2,
         "",
         "tl2arc: list: unknown options -x --long; unexpected argument: b.dat\n"},
        {{"list", "--jsn", "a.dat"},
         2,
         "",
         "tl2arc: list: unknown option --jsn (did you mean --json?)\n"},
        {{"--verbos", "list", "a.dat"},
         2,
         "",
         "tl2arc: list: unknown option --verbos (did you mean --verbose?)\n"},
        {{"add", "a.dat", "f", "--name", "n", "--type", "x1"},
         2,
         "",
         "tl2arc: add: --type: not a 32-bit number: x1\nRun \"tl2arc add --help\""},
        {{"set", "a.dat"}, 2, "", "tl2arc: set: give at least one of"},
        {{"-q", "-v", "list", "a.dat"}, 2, "", "tl2arc: list: --quiet excludes --verbose"},
    };
    for (const CommandLineCase& row : rows) expectRun(row);
}

TEST_F(ToolTest, QuietKeepsResultsAndDropsReportsVerboseAddsDetail) {
    ArchiveBuilder().add("a", 1, 0, "aaaa").writeTo(path("a.dat"));
    // The quiet flag goes before or after the command.
    for (const auto& args : {std::vector<std::string>{"-q", "verify", path("a.dat")},
                             std::vector<std::string>{"verify", path("a.dat"), "--quiet"}}) {
        const ToolRun quiet = runTl2arc(args);
        EXPECT_EQ(quiet.exitCode, 0) << quiet.err;
        EXPECT_EQ(quiet.out + quiet.err, "");
    }
    const ToolRun listed = runTl2arc({"-q", "list", path("a.dat")});
    EXPECT_EQ(listed.out.substr(0, 2), "a ") << listed.out;
    EXPECT_NE(runTl2arc({"compact", path("a.dat")}).out, "");
    EXPECT_EQ(runTl2arc({"compact", "-q", path("a.dat")}).out, "");

    // Each problem verify finds, not only the first twenty.
    ArchiveBuilder builder;
    for (int i = 0; i < 30; ++i) {
        const char name[] = {static_cast<char>('z' - i), '\0'};
        builder.add(name, 1, 0, "x");
    }
    builder.keepIndexOrder().writeTo(path("unsorted.dat"));
    const auto lines = [](const std::string& text) {
        return std::count(text.begin(), text.end(), '\n');
    };
    const ToolRun normal = runTl2arc({"verify", path("unsorted.dat")});
    const ToolRun verbose = runTl2arc({"-v", "verify", path("unsorted.dat")});
    EXPECT_EQ(normal.exitCode, 1);
    EXPECT_EQ(verbose.exitCode, 1);
    EXPECT_GT(lines(verbose.out), lines(normal.out)) << verbose.out;
}

// CLI11 lists the options that an option excludes in the order of their
// addresses in memory, which differs from run to run: each line's list is
// sorted.
std::string withSortedExclusions(const std::string& help) {
    std::istringstream lines(help);
    std::string result;
    for (std::string line; std::getline(lines, line);) {
        const std::size_t at = line.find(" Excludes: ");
        if (at != std::string::npos) {
            std::istringstream words(line.substr(at + 11));
            std::vector<std::string> excluded{std::istream_iterator<std::string>(words), {}};
            std::sort(excluded.begin(), excluded.end());
            line.erase(at + 11);
            for (const std::string& word : excluded) line += word + " ";
        }
        result += line + "\n";
    }
    return result;
}

// The tool's manual shows the help as the tool prints it; a help text
// changed without it leaves the manual telling of options as they were.
TEST_F(ToolTest, TheManualShowsTheHelpOfEveryCommandAsPrinted) {
    const Bytes bytes = readFileBytes(TL2_MANUAL);
    const std::string manual(bytes.begin(), bytes.end());
    const std::string opening = "<summary><code>tl2arc --help-all</code></summary>\n\n```\n";
    const std::size_t start = manual.find(opening);
    ASSERT_NE(start, std::string::npos);
    const std::size_t from = start + opening.size();
    const std::string shown = manual.substr(from, manual.find("```\n", from) - from);
    std::string printed = runTl2arc({"--help-all"}).out;
    printed.erase(printed.find_last_not_of('\n') + 1);
    EXPECT_EQ(withSortedExclusions(shown), withSortedExclusions(printed + "\n"));
}

}  // namespace
}  // namespace tl2::test
