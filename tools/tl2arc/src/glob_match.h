// Entry names picked as a shell picks file names: '*' matches any run of
// characters ('/' too, as tar matches member names), '?' any one, "[abc]",
// "[a-z]" and "[!a]" one of a set; every other character matches itself.
#pragma once

#include <string_view>

namespace tl2arc {

bool globMatches(std::string_view pattern, std::string_view text);

}  // namespace tl2arc
