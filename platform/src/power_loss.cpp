#include "tl2/platform/power_loss.h"

#include <algorithm>
#include <optional>
#include <random>
#include <string_view>
#include <utility>

namespace tl2::platform {
namespace {

using Bytes = std::vector<unsigned char>;
constexpr std::uint64_t sectorSize = 512;

// A sector's share of a write that no sync of its file made sure of.
struct Piece {
    std::uint64_t offset;
    const unsigned char* bytes;
    std::size_t length;
    std::size_t write;  // which of the life's unsure writes it belongs to
};

// One life of the file at a path, from its creation (or from before the run)
// to its deletion (or to the crash).
struct Life {
    Bytes initial;
    std::vector<const FileChange*> changes;  // writes, size changes and syncs, in order

    Bytes sure;                        // what its last sync made sure of
    std::vector<Piece> pieces;         // the sectors of the later writes
    std::size_t unsureWrites = 0;      // how many writes the pieces come from
    std::vector<std::uint64_t> sizes;  // the sure size first, then each later one
};

// What a path may hold after the crash: the state after its last creation or
// deletion that a folder sync made sure of, or after any later one.
struct PathFate {
    std::vector<Life> lives;
    std::vector<std::optional<std::size_t>> outcomes;  // a life, or absent
    std::size_t sureOutcome = 0;
    std::optional<std::size_t> current;  // the life at the path as the run goes on

    std::size_t possibleOutcomes() const { return outcomes.size() - sureOutcome; }
};

std::string_view folderOf(std::string_view path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string_view::npos ? std::string_view{} : path.substr(0, slash);
}

void applyWrite(Bytes& content, std::uint64_t offset, const unsigned char* bytes,
                std::size_t length) {
    if (content.size() < offset + length) content.resize(offset + length);
    std::copy_n(bytes, length, content.begin() + static_cast<std::ptrdiff_t>(offset));
}

void splitIntoSectors(Life& life, const FileChange& write) {
    std::uint64_t offset = write.offset;
    const std::uint64_t end = write.offset + write.bytes.size();
    while (offset < end) {
        const std::uint64_t sectorEnd = std::min(end, (offset / sectorSize + 1) * sectorSize);
        life.pieces.push_back({offset, write.bytes.data() + (offset - write.offset),
                               static_cast<std::size_t>(sectorEnd - offset), life.unsureWrites});
        offset = sectorEnd;
    }
    ++life.unsureWrites;
}

// Splits the life's changes at its last sync: what lies before is sure, what
// follows may survive in part.
void settle(Life& life) {
    std::size_t synced = 0;
    for (std::size_t i = 0; i < life.changes.size(); ++i) {
        if (life.changes[i]->kind == FileChange::Kind::sync) synced = i + 1;
    }
    life.sure = life.initial;
    for (std::size_t i = 0; i < synced; ++i) {
        const FileChange& change = *life.changes[i];
        if (change.kind == FileChange::Kind::write) {
            applyWrite(life.sure, change.offset, change.bytes.data(), change.bytes.size());
        } else if (change.kind != FileChange::Kind::sync) {
            life.sure.resize(change.offset);
        }
    }
    std::uint64_t size = life.sure.size();
    life.sizes = {size};
    for (std::size_t i = synced; i < life.changes.size(); ++i) {
        const FileChange& change = *life.changes[i];
        if (change.kind == FileChange::Kind::write) {
            splitIntoSectors(life, change);
            if (change.offset + change.bytes.size() <= size) continue;
            size = change.offset + change.bytes.size();
        } else {
            size = change.offset;
        }
        if (std::find(life.sizes.begin(), life.sizes.end(), size) == life.sizes.end()) {
            life.sizes.push_back(size);
        }
    }
}

// The number of states of the life: a size and a subset of its pieces,
// or limit + 1 where there are more than limit.
std::uint64_t lifeStates(const Life& life, std::uint64_t limit) {
    std::uint64_t states = life.sizes.size();
    for (std::size_t i = 0; i < life.pieces.size() && states <= limit; ++i) states *= 2;
    return std::min(states, limit + 1);
}

std::uint64_t fateStates(const PathFate& fate, std::uint64_t limit) {
    std::uint64_t states = 0;
    for (std::size_t i = fate.sureOutcome; i < fate.outcomes.size() && states <= limit; ++i) {
        const auto& life = fate.outcomes[i];
        states += life ? lifeStates(fate.lives[*life], limit) : 1;
    }
    return std::min(states, limit + 1);
}

Bytes contentOf(const Life& life, std::uint64_t size, const std::vector<const Piece*>& kept) {
    Bytes content = life.sure;
    for (const Piece* piece : kept) applyWrite(content, piece->offset, piece->bytes, piece->length);
    content.resize(size);
    return content;
}

// The index-th state of the life: the size by the lowest digit, then one bit
// per piece, kept in the order they were written.
Bytes lifeState(const Life& life, std::uint64_t index) {
    const std::uint64_t size = life.sizes[index % life.sizes.size()];
    index /= life.sizes.size();
    std::vector<const Piece*> kept;
    for (std::size_t i = 0; i < life.pieces.size(); ++i, index /= 2) {
        if (index % 2 == 1) kept.push_back(&life.pieces[i]);
    }
    return contentOf(life, size, kept);
}

// The index-th state of a path whose states number at most limit.
std::optional<Bytes> fateState(const PathFate& fate, std::uint64_t index, std::uint64_t limit) {
    for (std::size_t i = fate.sureOutcome;; ++i) {
        const auto& life = fate.outcomes[i];
        const std::uint64_t states = life ? lifeStates(fate.lives[*life], limit) : 1;
        if (index < states) {
            if (!life) return std::nullopt;
            return lifeState(fate.lives[*life], index);
        }
        index -= states;
    }
}

// How a draw treats one file: which of its possible creations and deletions
// it keeps, and whether it loses every unsure write, keeps them all (so that
// one file's changes outrun another's whole), keeps only the newest ones
// (so that a later write outruns the earlier ones it should follow), or
// decides write by write.
struct Draw {
    std::uint64_t outcome;
    enum Way { allLost, allKept, newestKept, writeByWrite } way;
};
constexpr std::uint64_t drawWays = 4;

Bytes sampledLife(const Life& life, Draw::Way way, std::mt19937_64& random) {
    enum Fate { kept, lost, torn };
    const std::size_t oldestKept =
        life.unsureWrites < 2 ? 0 : 1 + random() % (life.unsureWrites - 1);
    std::vector<Fate> writes(life.unsureWrites);
    for (std::size_t i = 0; i < writes.size(); ++i) {
        switch (way) {
            case Draw::allLost:
                writes[i] = lost;
                break;
            case Draw::allKept:
                writes[i] = kept;
                break;
            case Draw::newestKept:
                writes[i] = i < oldestKept ? lost : kept;
                break;
            case Draw::writeByWrite:
                writes[i] = static_cast<Fate>(random() % 3);
                break;
        }
    }
    std::vector<const Piece*> survivors;
    for (const Piece& piece : life.pieces) {
        const Fate fate = writes[piece.write];
        if (fate == kept || (fate == torn && random() % 2 == 0)) survivors.push_back(&piece);
    }
    std::shuffle(survivors.begin(), survivors.end(), random);
    return contentOf(life, life.sizes[random() % life.sizes.size()], survivors);
}

std::optional<Bytes> sampledFate(const PathFate& fate, Draw draw, std::mt19937_64& random) {
    const auto& life = fate.outcomes[fate.sureOutcome + draw.outcome % fate.possibleOutcomes()];
    if (!life) return std::nullopt;
    return sampledLife(fate.lives[*life], draw.way, random);
}

std::uint64_t mixed(std::uint64_t value) {
    value += 0x9E3779B97F4A7C15ull;
    value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9ull;
    value = (value ^ (value >> 27)) * 0x94D049BB133111EBull;
    return value ^ (value >> 31);
}

}  // namespace

struct PowerLoss::Fates {
    std::map<std::string, PathFate> paths;

    PathFate& fateOf(const std::string& path, const FileContents& before) {
        auto [place, fresh] = paths.try_emplace(path);
        PathFate& fate = place->second;
        if (!fresh) return fate;
        const auto found = before.find(path);
        if (found != before.end() && found->second) {
            fate.lives.emplace_back().initial = *found->second;
            fate.current = 0;
        }
        fate.outcomes.push_back(fate.current);
        return fate;
    }

    void begin(PathFate& fate) {
        fate.lives.emplace_back();
        fate.current = fate.lives.size() - 1;
        fate.outcomes.push_back(fate.current);
    }

    void add(const FileChange& change, const FileContents& before) {
        if (change.kind == FileChange::Kind::folderSync) {
            makeFolderSure(folderOf(change.path));
            return;
        }
        PathFate& fate = fateOf(change.path, before);
        switch (change.kind) {
            case FileChange::Kind::create:
                if (fate.current) {  // an open that empties the file: a size change
                    fate.lives[*fate.current].changes.push_back(&change);
                } else {
                    begin(fate);
                }
                break;
            case FileChange::Kind::remove:
                fate.current.reset();
                fate.outcomes.push_back(std::nullopt);
                break;
            case FileChange::Kind::folderSync:
                break;
            case FileChange::Kind::write:
            case FileChange::Kind::resize:
            case FileChange::Kind::sync:
                if (!fate.current) begin(fate);  // a file the run found there
                fate.lives[*fate.current].changes.push_back(&change);
                break;
        }
    }

    void makeFolderSure(std::string_view folder) {
        for (auto& [path, fate] : paths) {
            if (folderOf(path) == folder) fate.sureOutcome = fate.outcomes.size() - 1;
        }
    }
};

PowerLoss::PowerLoss(const FileContents& before, std::span<const FileChange> changes,
                     std::size_t count)
    : fates_(std::make_unique<Fates>()), count_(count) {
    for (std::size_t i = 0; i < count && i < changes.size(); ++i) fates_->add(changes[i], before);
    for (auto& [path, fate] : fates_->paths) {
        for (Life& life : fate.lives) settle(life);
    }
}

PowerLoss::~PowerLoss() = default;

// The number of states, or limit + 1 where there are more than limit.
std::uint64_t PowerLoss::states(std::uint64_t limit) const {
    std::uint64_t states = 1;
    for (const auto& [path, fate] : fates_->paths) {
        states *= fateStates(fate, limit);
        if (states > limit) return limit + 1;
    }
    return states;
}

std::uint64_t PowerLoss::attempts(std::uint64_t limit) const {
    return std::min(states(limit), limit);
}

// Where states are drawn, each file goes through its outcomes and ways in
// turn from one attempt to the next, from a start drawn for the crash point,
// so that a few attempts already meet each of them; the rest is drawn anew
// for each attempt.
FileContents PowerLoss::attempt(std::uint64_t index, std::uint64_t limit,
                                std::uint64_t seed) const {
    const bool everyState = states(limit) <= limit;
    FileContents files;
    std::mt19937_64 starts(mixed(seed ^ mixed(count_)));
    std::mt19937_64 random(mixed(seed ^ mixed(count_ ^ mixed(index))));
    for (const auto& [path, fate] : fates_->paths) {
        if (!everyState) {
            const Draw draw{index + starts(),
                            static_cast<Draw::Way>((index + starts()) % drawWays)};
            files[path] = sampledFate(fate, draw, random);
            continue;
        }
        const std::uint64_t states = fateStates(fate, limit);
        files[path] = fateState(fate, index % states, limit);
        index /= states;
    }
    return files;
}

}  // namespace tl2::platform
