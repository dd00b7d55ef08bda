/*
 * Tests an entry's compression and size independently, so one that fails both gets two causes, the
 * compression first.
 */
#include "merge_refusal.h"

#include <fmt/format.h>
#include <tl2/archive.h>

namespace tl2arc {

std::vector<std::string> mergeRefusals(std::uint32_t compression, std::uint32_t size) {
    std::vector<std::string> causes;
    if (compression != 0) {
        causes.push_back(
            fmt::format("is stored with compression {}, which a merge cannot copy", compression));
    }
    // An entry of exactly maxEntrySize still passes.
    if (size > tl2::maxEntrySize) {
        causes.push_back(fmt::format("holds {} bytes; a merge copies at most 1 GiB", size));
    }
    return causes;
}

}  // namespace tl2arc
