// Why a merge refuses to copy an entry: the patcher registers no compression
// handler, so it copies only entries stored as they are, and none larger than
// an entry may be. check-control asks this of a patch archive, verify of any
// sound archive.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tl2arc {

// Each cause, as "is stored with compression 9, which a merge cannot copy";
// none for an entry a merge copies.
std::vector<std::string> mergeRefusals(std::uint32_t compression, std::uint32_t size);

}  // namespace tl2arc
