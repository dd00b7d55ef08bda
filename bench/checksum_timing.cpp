// The patcher's checksum of the files a patch brings, timed against just
// reading them:
//
//   checksum_timing [--rounds N] FILE...     warm: medians of N rounds
//   checksum_timing --once read|checksum FILE...
//
// A read passes over every file in the pieces the checksum reads (1 MiB,
// sequential), and does nothing with the bytes; a checksum is
// checksumOfFile, as the installation check calls it. The first form takes
// turns between the two after one warm-up pass, so that the page cache holds
// the files; the second makes one pass, for a caller that has dropped the
// files from the page cache first. Prints seconds and MiB/s; exits 1 when a
// file cannot be read.
#include <tl2/platform/file.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "file_checksum.h"

namespace {

namespace platform = tl2::platform;

// The bytes read, or a negative value when a file cannot be read.
double readWhole(const char* path) {
    const std::unique_ptr<platform::File> file = platform::File::open(
        path, platform::Access::read, platform::Share::read, platform::Disposition::openExisting,
        nullptr, platform::AccessPattern::sequential);
    std::uint64_t size = 0;
    if (!file || !file->size(&size)) return -1;
    std::vector<char> piece(tl2::patcher::checksumPieceSize);
    for (std::uint64_t offset = 0; offset < size;) {
        std::uint32_t got = 0;
        if (!file->readAt(offset, piece.data(), tl2::patcher::checksumPieceSize, &got) ||
            got == 0) {
            return -1;
        }
        offset += got;
    }
    return static_cast<double>(size);
}

double checksumWhole(const char* path) {
    const auto checksum = tl2::patcher::checksumOfFile(path);
    return checksum ? static_cast<double>(checksum->size) : -1;
}

struct Pass {
    double seconds = 0;
    double bytes = 0;
};

bool timedPass(double (*pass)(const char*), const std::vector<const char*>& files, Pass* result) {
    *result = {};
    const auto start = std::chrono::steady_clock::now();
    for (const char* file : files) {
        const double bytes = pass(file);
        if (bytes < 0) return false;
        result->bytes += bytes;
    }
    result->seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return true;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void print(const char* what, double seconds, double bytes) {
    std::printf("%-8s %8.3f s  %8.0f MiB/s\n", what, seconds, bytes / seconds / (1 << 20));
}

int once(const char* mode, const std::vector<const char*>& files) {
    const bool checksum = std::strcmp(mode, "checksum") == 0;
    if (!checksum && std::strcmp(mode, "read") != 0) return 2;
    Pass pass;
    if (!timedPass(checksum ? checksumWhole : readWhole, files, &pass)) return 1;
    print(mode, pass.seconds, pass.bytes);
    return 0;
}

int rounds(int count, const std::vector<const char*>& files) {
    std::vector<double> reads;
    std::vector<double> checksums;
    Pass pass;
    for (int round = 0; round <= count; ++round) {
        if (!timedPass(readWhole, files, &pass)) return 1;
        if (round > 0) reads.push_back(pass.seconds);
        if (!timedPass(checksumWhole, files, &pass)) return 1;
        if (round > 0) checksums.push_back(pass.seconds);
    }
    print("read", median(reads), pass.bytes);
    print("checksum", median(checksums), pass.bytes);
    std::printf("checksum / read: %.2f (medians of %d rounds)\n", median(checksums) / median(reads),
                count);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<const char*> args(argv + 1, argv + argc);
    int result = 2;
    if (args.size() >= 3 && std::strcmp(args[0], "--once") == 0) {
        result = once(args[1], {args.begin() + 2, args.end()});
    } else if (args.size() >= 3 && std::strcmp(args[0], "--rounds") == 0) {
        result = rounds(std::max(1, std::atoi(args[1])), {args.begin() + 2, args.end()});
    } else if (!args.empty()) {
        result = rounds(5, args);
    }
    if (result == 2) {
        std::fprintf(stderr,
                     "usage: checksum_timing [--rounds N] FILE...\n"
                     "       checksum_timing --once read|checksum FILE...\n");
    }
    if (result == 1) std::fprintf(stderr, "checksum_timing: a file cannot be read\n");
    return result;
}
