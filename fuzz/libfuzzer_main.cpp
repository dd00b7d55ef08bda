// libFuzzer's entry, built once per target; TL2_FUZZ_TARGET names it.
#include <tl2/platform/system.h>

#include "fuzz_target.h"

namespace {

// The library reports faults as debug lines; a fuzz run provokes thousands.
void ignoreDebugLine(const char* /*line*/, void* /*context*/) {}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
    tl2::platform::setDebugSink(ignoreDebugLine, nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const tl2::fuzz::FuzzTarget* const target = tl2::fuzz::findFuzzTarget(TL2_FUZZ_TARGET);
    tl2::fuzz::fuzzCheck(target != nullptr, "the target named at build time exists");
    target->run({data, size});
    return 0;
}
