// Writing and reading whole entries through the public interface, for the
// tests of readers, writers and their commits.
#pragma once

#include <gtest/gtest.h>
#include <tl2/archive.h>
#include <tl2/test_support.h>

#include <cstdint>
#include <optional>
#include <string>

namespace tl2::test {

// size bytes that differ from seed to seed and repeat only after a long while.
std::string patternBytes(std::size_t size, std::uint32_t seed);

// Starts an entry (compression id 0 unless given), writes data in pieces of at
// most piece bytes and drops the writer, which commits the entry.
::testing::AssertionResult writeEntry(Archive& archive, std::uint32_t type, const char* name,
                                      std::uint32_t language, const std::string& data,
                                      std::uint32_t piece = 65536, std::uint32_t compression = 0);

// Starts an entry with language 0 and compression id 0 and writes data in one
// piece, leaving the commit to the caller's drop of the writer returned; null
// when the start or the write fails.
EntryWriter* writeUncommitted(Archive& archive, std::uint32_t type, const char* name,
                              const std::string& data);

// Reads stream to its end in pieces of piece bytes; nothing when a read fails.
template <class Stream>
std::optional<std::string> readToEnd(Stream& stream, std::uint32_t piece = 65536) {
    std::string data;
    std::string buffer(piece, '\0');
    for (;;) {
        std::uint32_t got = 0;
        if (!stream.read(piece, buffer.data(), &got)) {
            return std::nullopt;
        }
        if (got == 0) {
            return data;
        }
        data.append(buffer, 0, got);
    }
}

// The bytes of the entry openEntry finds; nothing when it finds none or a read
// fails.
std::optional<std::string> readEntry(Archive& archive, std::uint32_t type, const char* name);

}  // namespace tl2::test
