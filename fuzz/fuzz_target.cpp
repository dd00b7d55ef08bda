/*
 * Finds a fuzz target by its exact name in a fixed table, and ends the process with a message when
 * a check does not hold.
 */
#include "fuzz_target.h"

#include <cstdio>
#include <cstdlib>

namespace tl2::fuzz {

const FuzzTarget* findFuzzTarget(std::string_view name) {
    // Static, so the returned pointer stays valid after the call.
    static constexpr FuzzTarget targets[] = {
        {"control_file", runControlFile},
        {"archive_image", runArchiveImage},
        {"merge", runMerge},
        {"journal", runJournal},
    };
    for (const FuzzTarget& target : targets) {
        if (name == target.name) return &target;
    }
    return nullptr;
}

void fuzzCheck(bool holds, const char* expectation) {
    if (!holds) {
        std::fprintf(stderr, "fuzz check failed: %s\n", expectation);
        std::abort();
    }
}

}  // namespace tl2::fuzz
