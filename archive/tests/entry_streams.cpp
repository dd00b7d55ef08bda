/*
 * Makes test data and carries whole entries into and out of an archive. Both writing helpers get
 * an EntryWriter from createEntry and count a short write as a failure. writeEntry gives the
 * writer up itself, while writeUncommitted hands it back open, so the entry stays uncommitted
 * until the caller drops it. readEntry opens by type and name and leaves the reading to readToEnd.
 */
#include "entry_streams.h"

#include <tl2/held.h>

#include <algorithm>

namespace tl2::test {

std::string patternBytes(std::size_t size, std::uint32_t seed) {
    std::string data(size, '\0');
    std::uint32_t state = seed * 2654435761u + 1;
    for (char& byte : data) {
        // A linear congruential step modulo 2^32. Its low bits repeat soonest, the lowest one
        // every second step, so the byte is taken from the top eight.
        state = state * 1664525u + 1013904223u;
        byte = static_cast<char>(state >> 24);
    }
    return data;
}

::testing::AssertionResult writeEntry(Archive& archive, std::uint32_t type, const char* name,
                                      std::uint32_t language, const std::string& data,
                                      std::uint32_t piece, std::uint32_t compression) {
    EntryWriter* writer = nullptr;
    if (!archive.createEntry(type, name, compression, language, &writer)) {
        return ::testing::AssertionFailure() << "createEntry " << name;
    }
    Held<EntryWriter> held(writer);
    // Empty data skips the loop and leaves an entry of no bytes. piece must be above 0, or done
    // would never advance.
    for (std::size_t done = 0; done < data.size();) {
        const auto count =
            static_cast<std::uint32_t>(std::min<std::size_t>(piece, data.size() - done));
        std::uint32_t written = 0;
        if (!writer->write(count, data.data() + done, &written) || written != count) {
            return ::testing::AssertionFailure() << "write " << name << " at " << done;
        }
        done += count;
    }
    return ::testing::AssertionSuccess();
}

EntryWriter* writeUncommitted(Archive& archive, std::uint32_t type, const char* name,
                              const std::string& data) {
    EntryWriter* writer = nullptr;
    if (!archive.createEntry(type, name, 0, 0, &writer)) {
        return nullptr;
    }
    std::uint32_t written = 0;
    const auto size = static_cast<std::uint32_t>(data.size());
    if (!writer->write(size, data.data(), &written) || written != size) {
        // The caller gets only null and could not drop the writer itself.
        writer->drop();
        return nullptr;
    }
    return writer;
}

std::optional<std::string> readEntry(Archive& archive, std::uint32_t type, const char* name) {
    EntryReader* reader = nullptr;
    if (!archive.openEntry(type, name, &reader)) {
        return std::nullopt;
    }
    Held<EntryReader> held(reader);
    return readToEnd(*reader);
}

}  // namespace tl2::test
