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

// One life of a file, from its creation (or from before the run) to its
// deletion (or to the crash), under whichever paths renames give it.
struct Life {
    Bytes initial;
    std::vector<const FileChange*> changes;  // writes, size changes and syncs, in order

    Bytes sure;                        // what its last sync made sure of
    std::vector<Piece> pieces;         // the sectors of the later writes
    std::size_t unsureWrites = 0;      // how many writes the pieces come from
    std::vector<std::uint64_t> sizes;  // the sure size first, then each later one
};

// What a path may hold after the crash: the state after its last creation,
// deletion or rename that a folder sync made sure of, or after any later one.
struct PathFate {
    std::vector<std::optional<std::size_t>> outcomes;  // a life, or absent
    std::size_t sureOutcome = 0;
    std::optional<std::size_t> current;  // the life at the path as the run goes on
};

// A rename as the outcomes it gave its two paths: the disk keeps both or
// neither, as it writes a folder's entries in one piece.
struct RenameLink {
    std::string from;
    std::size_t fromOutcome;
    std::string to;
    std::size_t toOutcome;
};

// Paths that renames tie together, and the outcomes they may take together:
// one index into each path's outcomes per choice.
struct PathGroup {
    std::vector<const PathFate*> fates;
    std::vector<std::string> paths;
    std::vector<std::vector<std::size_t>> choices;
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

// The states of one choice of a group: a state of each life it keeps.
std::uint64_t choiceStates(const PathGroup& group, const std::vector<Life>& lives,
                           const std::vector<std::size_t>& choice, std::uint64_t limit) {
    std::uint64_t states = 1;
    for (std::size_t i = 0; i < choice.size() && states <= limit; ++i) {
        const auto& life = group.fates[i]->outcomes[choice[i]];
        if (life) states *= lifeStates(lives[*life], limit);
    }
    return std::min(states, limit + 1);
}

std::uint64_t groupStates(const PathGroup& group, const std::vector<Life>& lives,
                          std::uint64_t limit) {
    std::uint64_t states = 0;
    for (std::size_t i = 0; i < group.choices.size() && states <= limit; ++i) {
        states += choiceStates(group, lives, group.choices[i], limit);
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

// The index-th state of a group whose states number at most limit.
void groupState(const PathGroup& group, const std::vector<Life>& lives, std::uint64_t index,
                std::uint64_t limit, FileContents& files) {
    for (const auto& choice : group.choices) {
        const std::uint64_t states = choiceStates(group, lives, choice, limit);
        if (index >= states) {
            index -= states;
            continue;
        }
        for (std::size_t i = 0; i < choice.size(); ++i) {
            const auto& life = group.fates[i]->outcomes[choice[i]];
            auto& file = files[group.paths[i]];
            if (!life) {
                file.reset();
                continue;
            }
            const std::uint64_t lifeCount = lifeStates(lives[*life], limit);
            file = lifeState(lives[*life], index % lifeCount);
            index /= lifeCount;
        }
        return;
    }
}

// How a draw treats a group of paths: which of their possible creations,
// deletions and renames it keeps, and whether it loses every unsure write,
// keeps them all (so that one file's changes outrun another's whole), keeps
// only the newest ones (so that a later write outruns the earlier ones it
// should follow), or decides write by write.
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

void sampledGroup(const PathGroup& group, const std::vector<Life>& lives, Draw draw,
                  std::mt19937_64& random, FileContents& files) {
    const auto& choice = group.choices[draw.outcome % group.choices.size()];
    for (std::size_t i = 0; i < choice.size(); ++i) {
        const auto& life = group.fates[i]->outcomes[choice[i]];
        auto& file = files[group.paths[i]];
        if (life) {
            file = sampledLife(lives[*life], draw.way, random);
        } else {
            file.reset();
        }
    }
}

std::uint64_t mixed(std::uint64_t value) {
    value += 0x9E3779B97F4A7C15ull;
    value = (value ^ (value >> 30)) * 0xBF58476D1CE4E5B9ull;
    value = (value ^ (value >> 27)) * 0x94D049BB133111EBull;
    return value ^ (value >> 31);
}

}  // namespace

struct PowerLoss::Fates {
    std::vector<Life> lives;
    std::map<std::string, PathFate> paths;
    std::vector<RenameLink> renames;
    std::vector<PathGroup> groups;

    PathFate& fateOf(const std::string& path, const FileContents& before) {
        auto [place, fresh] = paths.try_emplace(path);
        PathFate& fate = place->second;
        if (!fresh) return fate;
        const auto found = before.find(path);
        if (found != before.end() && found->second) {
            lives.emplace_back().initial = *found->second;
            fate.current = lives.size() - 1;
        }
        fate.outcomes.push_back(fate.current);
        return fate;
    }

    void begin(PathFate& fate) {
        lives.emplace_back();
        fate.current = lives.size() - 1;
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
                    lives[*fate.current].changes.push_back(&change);
                } else {
                    begin(fate);
                }
                break;
            case FileChange::Kind::remove:
                fate.current.reset();
                fate.outcomes.push_back(std::nullopt);
                break;
            case FileChange::Kind::rename:
                if (change.target != change.path) rename(fate, change, before);
                break;
            case FileChange::Kind::folderSync:
                break;
            case FileChange::Kind::write:
            case FileChange::Kind::resize:
            case FileChange::Kind::sync:
                if (!fate.current) begin(fate);  // a file the run found there
                lives[*fate.current].changes.push_back(&change);
                break;
        }
    }

    // The life moves whole: its later changes under the new path go on it.
    void rename(PathFate& from, const FileChange& change, const FileContents& before) {
        if (!from.current) begin(from);  // a file the run found there
        PathFate& to = fateOf(change.target, before);
        to.current = std::exchange(from.current, std::nullopt);
        from.outcomes.push_back(std::nullopt);
        to.outcomes.push_back(to.current);
        renames.push_back(
            {change.path, from.outcomes.size() - 1, change.target, to.outcomes.size() - 1});
    }

    void makeFolderSure(std::string_view folder) {
        for (auto& [path, fate] : paths) {
            if (folderOf(path) == folder) fate.sureOutcome = fate.outcomes.size() - 1;
        }
    }

    // Groups the paths that renames tie together, each path once.
    void formGroups() {
        std::map<std::string, std::size_t> groupOf;
        for (const auto& [path, fate] : paths) {
            groupOf[path] = groups.size();
            groups.push_back({{&fate}, {path}, {}});
        }
        for (const RenameLink& link : renames) {
            const std::size_t into = groupOf[link.to];
            const std::size_t from = groupOf[link.from];
            if (into == from) continue;
            PathGroup& merged = groups[into];
            PathGroup& taken = groups[from];
            for (const std::string& path : taken.paths) groupOf[path] = into;
            merged.fates.insert(merged.fates.end(), taken.fates.begin(), taken.fates.end());
            merged.paths.insert(merged.paths.end(), taken.paths.begin(), taken.paths.end());
            taken = {};
        }
        std::erase_if(groups, [](const PathGroup& group) { return group.paths.empty(); });
        for (PathGroup& group : groups) group.choices = choicesOf(group);
    }

    // Every combination of the paths' possible outcomes in which each rename
    // is kept at both of its paths or at neither.
    std::vector<std::vector<std::size_t>> choicesOf(const PathGroup& group) const {
        std::vector<std::vector<std::size_t>> choices;
        std::vector<std::size_t> choice;
        for (const PathFate* fate : group.fates) choice.push_back(fate->sureOutcome);
        while (true) {
            if (keepsRenamesWhole(group, choice)) choices.push_back(choice);
            std::size_t i = 0;
            for (; i < choice.size(); ++i) {
                if (++choice[i] < group.fates[i]->outcomes.size()) break;
                choice[i] = group.fates[i]->sureOutcome;
            }
            if (i == choice.size()) return choices;
        }
    }

    bool keepsRenamesWhole(const PathGroup& group, const std::vector<std::size_t>& choice) const {
        const auto chosen = [&](const std::string& path) {
            const auto at = std::find(group.paths.begin(), group.paths.end(), path);
            return at == group.paths.end()
                       ? std::optional<std::size_t>{}
                       : choice[static_cast<std::size_t>(at - group.paths.begin())];
        };
        return std::all_of(renames.begin(), renames.end(), [&](const RenameLink& link) {
            const auto from = chosen(link.from);
            const auto to = chosen(link.to);
            return !from || !to || (*from >= link.fromOutcome) == (*to >= link.toOutcome);
        });
    }
};

PowerLoss::PowerLoss(const FileContents& before, std::span<const FileChange> changes,
                     std::size_t count)
    : fates_(std::make_unique<Fates>()), count_(count) {
    for (std::size_t i = 0; i < count && i < changes.size(); ++i) fates_->add(changes[i], before);
    for (Life& life : fates_->lives) settle(life);
    fates_->formGroups();
}

PowerLoss::~PowerLoss() = default;

// The number of states, or limit + 1 where there are more than limit.
std::uint64_t PowerLoss::states(std::uint64_t limit) const {
    std::uint64_t states = 1;
    for (const PathGroup& group : fates_->groups) {
        states *= groupStates(group, fates_->lives, limit);
        if (states > limit) return limit + 1;
    }
    return states;
}

std::uint64_t PowerLoss::attempts(std::uint64_t limit) const {
    return std::min(states(limit), limit);
}

// Where states are drawn, each group of paths goes through its outcomes and
// ways in turn from one attempt to the next, from a start drawn for the crash
// point, so that a few attempts already meet each of them; the rest is drawn
// anew for each attempt.
FileContents PowerLoss::attempt(std::uint64_t index, std::uint64_t limit,
                                std::uint64_t seed) const {
    const bool everyState = states(limit) <= limit;
    FileContents files;
    std::mt19937_64 starts(mixed(seed ^ mixed(count_)));
    std::mt19937_64 random(mixed(seed ^ mixed(count_ ^ mixed(index))));
    for (const PathGroup& group : fates_->groups) {
        if (!everyState) {
            const Draw draw{index + starts(),
                            static_cast<Draw::Way>((index + starts()) % drawWays)};
            sampledGroup(group, fates_->lives, draw, random, files);
            continue;
        }
        const std::uint64_t states = groupStates(group, fates_->lives, limit);
        groupState(group, fates_->lives, index % states, limit, files);
        index /= states;
    }
    return files;
}

}  // namespace tl2::platform
