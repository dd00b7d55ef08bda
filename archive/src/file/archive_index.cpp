#include "file/archive_index.h"

#include <algorithm>
#include <new>
#include <stdexcept>
#include <utility>

#include "format/index_validation.h"

namespace tl2 {
namespace {

bool precedesInIndex(const IndexRecord& a, const IndexRecord& b) {
    return compareRecords(a, b, LanguageMaskExact) < 0;
}

// A zero-filled record with just the fields the index order compares.
IndexRecord recordKey(const TextField& name, std::uint32_t type, std::uint32_t key) {
    IndexRecord record;
    record.name = name;
    record.type = type;
    record.languageKey = key;
    return record;
}

// Geometric growth: n inserts copy the index O(log n) times, not n times.
std::size_t grownCapacity(const std::vector<IndexRecord>& records, std::size_t needed) {
    const std::size_t doubled = std::max<std::size_t>(2 * records.capacity(), 16);
    return std::min<std::size_t>(std::max(doubled, needed), maxRecordCount);
}

}  // namespace

void ArchiveIndex::reserve(std::size_t capacity) {
    sorted_.reserve(capacity);
}

void ArchiveIndex::takeLoaded(std::vector<IndexRecord> records) {
    sorted_ = std::move(records);
}

void ArchiveIndex::joinWaiting() {
    if (waiting_.empty()) {
        return;
    }
    // Of a key committed more than once, the last commit stays. Records
    // committed in index order (a merge's) need no sorting.
    if (!std::is_sorted(waiting_.begin(), waiting_.end(), precedesInIndex)) {
        std::stable_sort(waiting_.begin(), waiting_.end(), precedesInIndex);
    }
    const auto sameKey = [](const IndexRecord& a, const IndexRecord& b) {
        return compareRecords(a, b, LanguageMaskExact) == 0;
    };
    const auto kept = std::unique(waiting_.rbegin(), waiting_.rend(), sameKey);
    waiting_.erase(waiting_.begin(), kept.base());

    // Merged from the back into room reserved by the commits: no allocation,
    // and no key of waiting_ is in sorted_.
    auto sorted = sorted_.end();
    sorted_.resize(sorted_.size() + waiting_.size());
    auto target = sorted_.end();
    auto added = waiting_.end();
    while (added != waiting_.begin()) {
        if (sorted != sorted_.begin() && precedesInIndex(*(added - 1), *(sorted - 1))) {
            *--target = *--sorted;
        } else {
            *--target = *--added;
        }
    }
    // Many records at once (a merge's) leave a large array behind; its memory
    // goes back rather than staying beside the index for the compaction.
    waiting_ = std::vector<IndexRecord>();
}

const std::vector<IndexRecord>& ArchiveIndex::joinedRecords() {
    joinWaiting();
    return sorted_;
}

std::span<IndexRecord> ArchiveIndex::joinedRecordsForChange() {
    joinWaiting();
    return sorted_;
}

std::int32_t ArchiveIndex::joinedCount() {
    joinWaiting();
    return static_cast<std::int32_t>(sorted_.size());
}

IndexRecord& ArchiveIndex::joinedRecord(std::int32_t position) {
    joinWaiting();
    return sorted_[position];
}

std::int32_t ArchiveIndex::findJoined(std::uint32_t type, const TextField& name, std::uint32_t key,
                                      std::uint32_t mask) {
    joinWaiting();
    return bisect(recordKey(name, type, key), mask);
}

void ArchiveIndex::removeJoined(std::int32_t position) {
    joinWaiting();
    sorted_.erase(sorted_.begin() + position);
}

std::int32_t ArchiveIndex::bisect(const IndexRecord& probe, std::uint32_t mask) const {
    const auto count = static_cast<std::int32_t>(sorted_.size());
    std::int32_t low = 0;
    std::int32_t high = count;
    while (low != high) {
        const std::int32_t middle = low + (high - low) / 2;
        const std::int32_t order = compareRecords(probe, sorted_[middle], mask);
        if (order == 0) {
            return middle;
        }
        if (order < 0) {
            high = middle;
        } else {
            low = middle + 1;
        }
    }
    return count;
}

std::int32_t ArchiveIndex::locate(const IndexRecord& probe) {
    const std::ptrdiff_t count = std::ssize(sorted_);
    const std::ptrdiff_t hint = std::min<std::ptrdiff_t>(searchHint_, count);
    // Records before low precede probe; records from high on do not. Steps
    // that double from the hint bound the place, a bisection finds it.
    std::ptrdiff_t low = 0;
    std::ptrdiff_t high = count;
    if (hint < count && precedesInIndex(sorted_[hint], probe)) {
        low = hint + 1;
        for (std::ptrdiff_t step = 1; hint + step < count; step *= 2) {
            if (!precedesInIndex(sorted_[hint + step], probe)) {
                high = hint + step;
                break;
            }
            low = hint + step + 1;
        }
    } else {
        high = hint;
        for (std::ptrdiff_t step = 1; hint - step >= 0; step *= 2) {
            if (precedesInIndex(sorted_[hint - step], probe)) {
                low = hint - step + 1;
                break;
            }
            high = hint - step;
        }
    }
    const auto place =
        std::lower_bound(sorted_.begin() + low, sorted_.begin() + high, probe, precedesInIndex);
    searchHint_ = static_cast<std::int32_t>(place - sorted_.begin());
    if (place == sorted_.end() || compareRecords(*place, probe, LanguageMaskExact) != 0) {
        return -1;
    }
    return searchHint_;
}

ArchiveIndex::Slot ArchiveIndex::reserveSlot(const TextField& name, std::uint32_t type,
                                             std::uint32_t key) {
    // A long run of new keys joins the index in batches, so that the records
    // waiting to join stay a small share of the index: each batch costs one
    // pass over the index, a few record moves per new record in all.
    if (waiting_.size() >= std::max<std::size_t>(recordsPerIndexPiece, sorted_.size() / 32)) {
        joinWaiting();
    }
    Slot slot{recordKey(name, type, key), -1};
    slot.replaced = locate(slot.key);
    if (slot.replaced >= 0) {
        return slot;  // a replacement takes the place of its record
    }
    if (sorted_.size() + waiting_.size() >= maxRecordCount) {
        joinWaiting();  // repeated keys may still make room
        if (sorted_.size() >= maxRecordCount) {
            throw std::length_error("index full");
        }
        slot.replaced = locate(slot.key);  // the key may have been waiting to join
        if (slot.replaced >= 0) {
            return slot;
        }
    }
    growForOneMore();
    return slot;
}

void ArchiveIndex::growForOneMore() {
    if (waiting_.size() + 1 > waiting_.capacity()) {
        waiting_.reserve(grownCapacity(waiting_, waiting_.size() + 1));
    }
    if (sorted_.size() + waiting_.size() + 1 > sorted_.capacity()) {
        reserve(grownCapacity(sorted_, sorted_.size() + waiting_.size() + 1));
    }
}

void ArchiveIndex::reserveForCommits(std::size_t count) {
    const std::size_t room = std::min<std::size_t>(waiting_.size() + count, maxRecordCount);
    try {
        waiting_.reserve(room);
    } catch (const std::bad_alloc&) {
        // Commits make room as they go.
    }
}

IndexRecord& ArchiveIndex::insert(const Slot& slot) {
    return slot.replaced >= 0 ? sorted_[slot.replaced] : waiting_.emplace_back(slot.key);
}

}  // namespace tl2
