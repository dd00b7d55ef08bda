// Windows compares file names without regard to case, so two paths that
// differ only by case are one file on the player's disk. The control file
// carries printable ASCII only, so ASCII case is all there is to fold.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tl2arc {

std::string foldedCase(std::string_view path);

// Each later path that differs only by case from an earlier one, paired
// with that earlier one, in the order given. Equal paths are no pair.
std::vector<std::pair<std::string, std::string>> caseCollisions(
    const std::vector<std::string>& paths);

}  // namespace tl2arc
