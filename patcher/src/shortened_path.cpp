#include "shortened_path.h"

#include <vector>

namespace tl2::patcher {
namespace {

bool isSeparator(char c) {
    return c == '\\' || c == '/';
}

// Where the root ends: behind "C:", or behind "\\server\share".
std::size_t rootLength(std::string_view path) {
    if (path.size() >= 2 && path[1] == ':') return 2;
    if (path.size() < 2 || !isSeparator(path[0]) || !isSeparator(path[1])) return 0;
    std::size_t at = 2;
    for (int part = 0; part < 2 && at < path.size(); ++part) {
        while (at < path.size() && !isSeparator(path[at])) ++at;
        if (part == 0 && at < path.size()) ++at;
    }
    return at;
}

// The starts of the parts behind the root.
std::vector<std::size_t> partStarts(std::string_view path, std::size_t from) {
    std::vector<std::size_t> starts;
    if (from == 0 && !path.empty() && !isSeparator(path[0])) starts.push_back(0);
    for (std::size_t at = from; at < path.size(); ++at) {
        if (isSeparator(path[at]) && at + 1 < path.size()) starts.push_back(at + 1);
    }
    return starts;
}

}  // namespace

std::string shortenPathInTheMiddle(std::string_view path, const TextFits& fits) {
    if (fits(path)) return std::string(path);
    const std::size_t root = rootLength(path);
    const std::vector<std::size_t> starts = partStarts(path, root);
    if (starts.size() < 2) return std::string(path);
    const std::string head = root == 0 ? "...\\" : std::string(path.substr(0, root)) + "\\...\\";
    // The first part is dropped at least; then one more at a time.
    for (std::size_t first = 1; first < starts.size(); ++first) {
        std::string shortened = head + std::string(path.substr(starts[first]));
        if (fits(shortened)) return shortened;
    }
    return head + std::string(path.substr(starts.back()));
}

}  // namespace tl2::patcher
