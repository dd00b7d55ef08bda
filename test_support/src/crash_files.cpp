#include "tl2/crash_files.h"

#include <tl2/platform/file.h>

#include <cstdlib>
#include <iostream>
#include <random>
#include <stdexcept>
#include <string>

namespace tl2::test {
namespace {

void rewrite(const std::string& path, const std::vector<unsigned char>& content) {
    using namespace platform;
    const bool exists = pathExists(path.c_str());
    auto file = File::open(path.c_str(), Access::write, Share::none,
                           exists ? Disposition::openExisting : Disposition::createAlways);
    if (!file) throw std::runtime_error("cannot open " + path + " to rebuild it");
    constexpr std::size_t piece = 1u << 30;
    for (std::size_t done = 0; done < content.size(); done += piece) {
        const auto count = static_cast<std::uint32_t>(std::min(piece, content.size() - done));
        std::uint32_t put = 0;
        if (!file->writeAt(done, content.data() + done, count, &put)) {
            throw std::runtime_error("cannot rebuild " + path);
        }
    }
    if (!file->setEndOfFile(content.size()) || !file->close()) {
        throw std::runtime_error("cannot rebuild " + path);
    }
}

std::uint64_t fromEnvironment(const char* name, std::uint64_t otherwise) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? std::stoull(value) : otherwise;
}

}  // namespace

void rebuildFiles(const platform::FileContents& files) {
    for (const auto& [path, content] : files) {
        if (content) {
            rewrite(path, *content);
        } else if (platform::pathExists(path.c_str()) && !platform::deleteFile(path.c_str())) {
            throw std::runtime_error("cannot delete " + path);
        }
    }
}

std::uint64_t crashSeed() {
    static const std::uint64_t seed = [] {
        const std::uint64_t chosen = fromEnvironment("TL2_CRASH_SEED", std::random_device{}());
        std::cout << "power-loss states drawn with TL2_CRASH_SEED=" << chosen << "\n";
        return chosen;
    }();
    return seed;
}

std::uint64_t crashTries(std::uint64_t limit) {
    return fromEnvironment("TL2_CRASH_TRIES", limit);
}

}  // namespace tl2::test
