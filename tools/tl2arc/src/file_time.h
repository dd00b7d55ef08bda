// FILETIME values (100 ns units since 1601-01-01 UTC) as ISO 8601 text with
// all seven fraction digits, "2024-05-01T12:00:00.1234567Z", so that a
// manifest gives back exactly the timestamps it was made from.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tl2arc {

std::string fileTimeToText(std::uint64_t fileTime);

// Accepts 1 to 7 fraction digits or none; nothing for malformed text or a
// time outside the FILETIME range.
std::optional<std::uint64_t> fileTimeFromText(std::string_view text);

}  // namespace tl2arc
