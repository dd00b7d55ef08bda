// Steps for the runs of a fault sweep, which must not allocate on their own
// (a planned allocation failure is for the library, not for the test): the
// buffers are made before the run, and results are plain values.
#pragma once

#include <tl2/archive.h>

#include <cstdint>
#include <string>

namespace tl2::test {

// An entry's bytes as a run read them back.
struct ReadBack {
    bool read = false;
    std::string bytes;  // reserved before the run (a copy does not keep that)
};

// Reads the entry that openEntry finds into into.bytes, within its capacity;
// into.read is true when every read succeeded and the entry fitted.
void readBackEntry(Archive& archive, std::uint32_t type, const char* name, ReadBack& into);

// Writes data as an entry with compression id 0, in pieces of 64 KiB, and
// commits it: true only when it entered the index. A failed write gives the
// entry up.
bool commitWholeEntry(Archive& archive, std::uint32_t type, const char* name,
                      std::uint32_t language, const std::string& data);

}  // namespace tl2::test
