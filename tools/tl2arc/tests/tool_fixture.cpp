#include "tool_fixture.h"

#include <algorithm>
#include <sstream>

#include "tool.h"

namespace tl2::test {

ToolRun runTl2arc(const std::vector<std::string>& args, bool terminal,
                  const std::optional<std::string>& input) {
    std::vector<const char*> argv{"tl2arc"};
    for (const std::string& arg : args) argv.push_back(arg.c_str());
    std::ostringstream out;
    std::ostringstream err;
    std::istringstream in(input.value_or(""));
    const tl2arc::Console console{out, err, terminal, terminal, input ? &in : nullptr};
    ToolRun run;
    run.exitCode = tl2arc::runTool(static_cast<int>(argv.size()), argv.data(), console);
    run.out = out.str();
    run.err = err.str();
    return run;
}

::testing::AssertionResult failedNaming(const ToolRun& run, const std::string& file) {
    const std::string prefix = "tl2arc: " + file + ": ";
    if (run.exitCode != 1) {
        return ::testing::AssertionFailure()
               << "exit code " << run.exitCode << ", err: " << run.err;
    }
    if (run.err.rfind(prefix, 0) != 0 || std::count(run.err.begin(), run.err.end(), '\n') != 1 ||
        run.err.back() != '\n') {
        return ::testing::AssertionFailure() << "not one line naming " << file << ": " << run.err;
    }
    return ::testing::AssertionSuccess();
}

}  // namespace tl2::test
