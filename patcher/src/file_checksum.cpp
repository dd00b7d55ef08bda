#include "file_checksum.h"

#include <xxhash.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace tl2::patcher {
namespace {

struct HashStateRelease {
    void operator()(XXH3_state_t* state) const { XXH3_freeState(state); }
};
using HashState = std::unique_ptr<XXH3_state_t, HashStateRelease>;

}  // namespace

std::optional<std::uint64_t> checksumOfBytes(platform::File& file, std::uint64_t size,
                                             const std::function<void()>& betweenPieces) {
    const HashState state(XXH3_createState());
    if (!state || XXH3_64bits_reset(state.get()) == XXH_ERROR) return std::nullopt;
    std::vector<unsigned char> piece(
        static_cast<std::size_t>(std::min<std::uint64_t>(size, checksumPieceSize)));
    for (std::uint64_t offset = 0; offset < size;) {
        const auto wanted =
            static_cast<std::uint32_t>(std::min<std::uint64_t>(size - offset, piece.size()));
        std::uint32_t got = 0;
        if (!file.readAt(offset, piece.data(), wanted, &got) || got != wanted) return std::nullopt;
        XXH3_64bits_update(state.get(), piece.data(), got);
        offset += got;
        if (betweenPieces) betweenPieces();
    }
    return XXH3_64bits_digest(state.get());
}

std::optional<FileChecksum> checksumOfFile(const char* path,
                                           const std::function<void()>& betweenPieces) {
    namespace p = platform;
    const std::unique_ptr<p::File> file =
        p::File::open(path, p::Access::read, p::Share::read, p::Disposition::openExisting, nullptr,
                      p::AccessPattern::sequential);
    std::uint64_t size = 0;
    if (!file || !file->size(&size)) return std::nullopt;
    const std::optional<std::uint64_t> xxh3 = checksumOfBytes(*file, size, betweenPieces);
    if (!xxh3) return std::nullopt;
    return FileChecksum{size, *xxh3};
}

}  // namespace tl2::patcher
