#include <atomic>
#include <random>
#include <string>
#include <system_error>

#include "tl2/test_support.h"

namespace tl2::test {
namespace {

// A random run part keeps concurrent test programs apart, a counter the
// directories of one program.
std::string uniqueName() {
    static const unsigned run = std::random_device{}();
    static std::atomic<unsigned> counter{0};
    return "tl2-test-" + std::to_string(run) + "-" + std::to_string(++counter);
}

}  // namespace

TempDir::TempDir() {
    const auto base = std::filesystem::temp_directory_path();
    do {
        path_ = base / uniqueName();
    } while (!std::filesystem::create_directory(path_));
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string TempDir::file(const std::string& name) const {
    return (path_ / name).string();
}

}  // namespace tl2::test
