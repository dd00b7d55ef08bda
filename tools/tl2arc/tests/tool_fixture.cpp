/*
 * Calls the tool's entry point in-process with string streams in place of the console, so a test
 * gets the exit code and both outputs as values. The other helpers judge what such a run left: one
 * reads an extracted folder back through its manifest, the other checks the error text of a failed
 * run.
 */
#include "tool_fixture.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>

#include "tool.h"

namespace tl2::test {

ToolRun runTl2arc(const std::vector<std::string>& args, bool terminal,
                  const std::optional<std::string>& input) {
    // The pointers borrow from args, which outlives the call.
    std::vector<const char*> argv{"tl2arc"};
    for (const std::string& arg : args) argv.push_back(arg.c_str());
    std::ostringstream out;
    std::ostringstream err;
    std::istringstream in(input.value_or(""));
    // An empty input still passes a stream, one at its end; only a missing input passes null.
    const tl2arc::Console console{out, err, terminal, terminal, input ? &in : nullptr};
    ToolRun run;
    run.exitCode = tl2arc::runTool(static_cast<int>(argv.size()), argv.data(), console);
    run.out = out.str();
    run.err = err.str();
    return run;
}

namespace {

std::string fileText(const std::filesystem::path& path) {
    // Binary mode keeps line ends as stored. A file that cannot be opened reads as empty, so a
    // missing manifest makes the JSON parse throw.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

std::map<std::string, std::string> extractedEntries(const std::string& folder) {
    const std::filesystem::path base(folder);
    const auto manifest = nlohmann::json::parse(fileText(base / "manifest.json"));
    std::map<std::string, std::string> contents;
    for (const auto& entry : manifest["entries"]) {
        const std::string language = entry["language"].get<std::string>();
        const std::string key = entry["name"].get<std::string>() + "." +
                                std::to_string(entry["type"].get<std::uint32_t>()) + "." +
                                language.substr(language.size() - 4);
        // Entries with the same key overwrite each other, leaving the last.
        contents[key] = fileText(base / entry["file"].get<std::string>());
    }
    return contents;
}

::testing::AssertionResult failedNaming(const ToolRun& run, const std::string& file) {
    const std::string prefix = "tl2arc: " + file + ": ";
    if (run.exitCode != 1) {
        return ::testing::AssertionFailure()
               << "exit code " << run.exitCode << ", err: " << run.err;
    }
    // The prefix test comes first, so back() never meets an empty string.
    if (run.err.rfind(prefix, 0) != 0 || std::count(run.err.begin(), run.err.end(), '\n') != 1 ||
        run.err.back() != '\n') {
        return ::testing::AssertionFailure() << "not one line naming " << file << ": " << run.err;
    }
    return ::testing::AssertionSuccess();
}

}  // namespace tl2::test
