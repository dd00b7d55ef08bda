// The fuzz targets: each takes one input and checks what the code under test
// must do with it. libFuzzer drives them in the fuzz preset; the normal tests
// replay the kept inputs through the same functions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace tl2::fuzz {

using Input = std::span<const std::uint8_t>;

struct FuzzTarget {
    const char* name;
    void (*run)(Input input);
};

// The target of that name, or null.
const FuzzTarget* findFuzzTarget(std::string_view name);

// A broken expectation ends the process with what was expected, so that
// libFuzzer keeps the input and a replay fails loudly.
void fuzzCheck(bool holds, const char* expectation);

void runControlFile(Input input);
void runArchiveImage(Input input);
void runMerge(Input input);
void runJournal(Input input);

}  // namespace tl2::fuzz
