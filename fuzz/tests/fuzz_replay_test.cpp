// Every input the repository keeps for a fuzz target runs through it again:
// the seed corpora and each input that once failed. A broken expectation
// ends the program with the expectation and the input's name.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "fuzz_target.h"

namespace tl2::fuzz {
namespace {

namespace fs = std::filesystem;

std::vector<fs::path> keptInputs(const char* target) {
    std::vector<fs::path> inputs;
    for (const char* kind : {"corpus", "regressions"}) {
        const fs::path folder = fs::path(TL2_FUZZ_DIR) / kind / target;
        if (!fs::is_directory(folder)) continue;
        for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
            if (entry.is_regular_file()) inputs.push_back(entry.path());
        }
    }
    std::sort(inputs.begin(), inputs.end());
    return inputs;
}

std::vector<std::uint8_t> readInput(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(FuzzReplayTest, EveryKeptInputPassesItsTarget) {
    for (const char* name : {"control_file", "archive_image", "merge", "journal"}) {
        const FuzzTarget* target = findFuzzTarget(name);
        ASSERT_NE(target, nullptr) << name;
        const std::vector<fs::path> inputs = keptInputs(name);
        EXPECT_FALSE(inputs.empty()) << "no seed corpus for " << name;
        for (const fs::path& input : inputs) {
            // Printed first: a failed expectation aborts the program.
            std::fprintf(stderr, "replaying %s\n", input.string().c_str());
            const std::vector<std::uint8_t> bytes = readInput(input);
            target->run(bytes);
        }
    }
}

}  // namespace
}  // namespace tl2::fuzz
