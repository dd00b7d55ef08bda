/*
 * Puts given file contents back on the disk and supplies the numbers that steer the crash tests.
 * Each entry of the map is either rewritten in place or deleted, and a step that fails throws
 * std::runtime_error naming the path, so a test does not go on from a half-built state. The seed
 * and the number of tries come from environment variables where these are set.
 */
#include "tl2/crash_files.h"

#include <tl2/platform/file.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <random>
#include <stdexcept>
#include <string>

namespace tl2::test {
namespace {

// The file's bytes in pieces; only the pieces that differ from content are
// written, so that rebuilding a large file that a crash changed in a few
// places costs reads, not a rewrite of every byte.
constexpr std::size_t piece = 1u << 16;

void writePiece(platform::File& file, std::uint64_t offset, const unsigned char* bytes,
                std::uint32_t count, const std::string& path) {
    std::uint32_t put = 0;
    if (!file.writeAt(offset, bytes, count, &put)) {
        throw std::runtime_error("cannot rebuild " + path);
    }
}

void rewrite(const std::string& path, const std::vector<unsigned char>& content) {
    using namespace platform;
    const bool exists = pathExists(path.c_str());
    auto file = File::open(path.c_str(), Access::readWrite, Share::none,
                           exists ? Disposition::openExisting : Disposition::createAlways);
    if (!file) throw std::runtime_error("cannot open " + path + " to rebuild it");
    std::vector<unsigned char> held(piece);
    for (std::size_t done = 0; done < content.size(); done += piece) {
        // The last piece may be short: 70000 bytes give one piece of 65536 and one of 4464. Empty
        // content skips the loop, and the cut below empties the file.
        const auto count = static_cast<std::uint32_t>(std::min(piece, content.size() - done));
        std::uint32_t got = 0;
        // The order matters: held is compared only after a read that succeeded and was complete. A
        // short read means the old file ended inside this piece, so the piece is written.
        if (!exists || !file->readAt(done, held.data(), count, &got) || got != count ||
            !std::equal(held.begin(), held.begin() + count, content.begin() + done)) {
            writePiece(*file, done, content.data() + done, count, path);
        }
    }
    // Cuts off what a longer old file held beyond the new content.
    if (!file->setEndOfFile(content.size()) || !file->close()) {
        throw std::runtime_error("cannot rebuild " + path);
    }
}

std::uint64_t fromEnvironment(const char* name, std::uint64_t otherwise) {
    const char* value = std::getenv(name);
    // An empty variable counts as unset; text without a leading number makes std::stoull throw.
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
