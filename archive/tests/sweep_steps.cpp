/*
 * Reads an entry back or writes one whole through the archive's streams, turning a failure at any
 * step into a plain result.
 */
#include "sweep_steps.h"

#include <tl2/new_entry.h>

#include <algorithm>

namespace tl2::test {

void readBackEntry(Archive& archive, std::uint32_t type, const char* name, ReadBack& into) {
    into.read = false;
    into.bytes.clear();
    EntryReader* reader = nullptr;
    if (!archive.openEntry(type, name, &reader)) return;
    char piece[4096];
    for (;;) {
        std::uint32_t got = 0;
        if (!reader->read(sizeof piece, piece, &got)) break;
        if (got == 0) {
            into.read = true;
            break;
        }
        // Appending within the capacity never reallocates. An entry larger than the reservation
        // ends the loop with read still false and keeps the pieces that fitted.
        if (into.bytes.size() + got > into.bytes.capacity()) break;
        into.bytes.append(piece, got);
    }
    reader->drop();
}

bool commitWholeEntry(Archive& archive, std::uint32_t type, const char* name,
                      std::uint32_t language, const std::string& data) {
    constexpr std::size_t piece = 65536;
    EntryWriter* writer = nullptr;
    if (!archive.createEntry(type, name, 0, language, &writer)) return false;
    NewEntry entry(writer);
    for (std::size_t done = 0; done < data.size();) {
        // The last piece is the remainder: 70000 bytes go out as 65536 and 4464. Empty data skips
        // the loop and goes straight to the commit.
        const auto count = static_cast<std::uint32_t>(std::min(piece, data.size() - done));
        std::uint32_t written = 0;
        if (!entry.writer().write(count, data.data() + done, &written) || written != count) {
            return false;
        }
        done += count;
    }
    return entry.commit();
}

}  // namespace tl2::test
