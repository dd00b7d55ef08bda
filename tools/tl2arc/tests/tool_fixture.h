// Runs tl2arc in-process on files of a fresh folder and keeps what it wrote.
#pragma once

#include <gtest/gtest.h>
#include <tl2/test_support.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tl2::test {

struct ToolRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// terminal: both streams count as a terminal, as in an interactive run;
// input: what standard input holds (none: there is no standard input).
ToolRun runTl2arc(const std::vector<std::string>& args, bool terminal = false,
                  const std::optional<std::string>& input = std::nullopt);

// Every entry's bytes in a folder that extract wrote, as its manifest.json
// places them, by "NAME.TYPE.LLLL": the name as list shows it, the type in
// decimal and the LANGID in four hex digits.
std::map<std::string, std::string> extractedEntries(const std::string& folder);

// A failure's report: exit code 1 and one line on the error stream that
// begins with "tl2arc: FILE: ".
::testing::AssertionResult failedNaming(const ToolRun& run, const std::string& file);

class ToolTest : public ::testing::Test {
protected:
    std::string path(const std::string& name) const { return directory.file(name); }

    TempDir directory;
};

}  // namespace tl2::test
