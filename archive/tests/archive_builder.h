// Builds archive files for tests straight from header and record values,
// without the library's writers: valid archives, and damaged ones that only a
// hand-made file can show (an index out of order, runs outside the data
// region, a header pointing anywhere).
#pragma once

#include <tl2/raw_access.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tl2::test {

using Bytes = std::vector<unsigned char>;

// A record with these keys and everything else zero.
IndexRecord makeRecord(const char* name, std::uint32_t type, std::uint32_t language);

class ArchiveBuilder {
public:
    ArchiveBuilder();

    // An entry whose data follow the data added before; its record carries
    // name, type, the key of language, size and offset of data, a timestamp.
    ArchiveBuilder& add(const char* name, std::uint32_t type, std::uint32_t language,
                        const std::string& data);

    // As add, with a record that names a compression handler, so that the
    // data are what that handler would have stored.
    ArchiveBuilder& addCompressed(const char* name, std::uint32_t type, std::uint32_t compression,
                                  const std::string& data);

    // A record as given, its data offset and size included; adds no data.
    ArchiveBuilder& addRecord(const IndexRecord& record);

    // Bytes of the data region that no record refers to.
    ArchiveBuilder& addUnreferencedData(const std::string& data);

    // The index goes to the file in the order the records were added, not
    // sorted.
    ArchiveBuilder& keepIndexOrder();

    // The header claims this index offset instead of the real one.
    ArchiveBuilder& claimIndexOffset(std::uint64_t indexOffset);

    // Bytes behind the index: a remainder that is no whole record, or the
    // leftovers of an older, longer index.
    ArchiveBuilder& addTrailingBytes(const std::string& bytes);

    // The header fields other than magic and index offset.
    ArchiveHeader& header() { return header_; }
    const ArchiveHeader& header() const { return header_; }

    // The records as they will be written (sorted unless keepIndexOrder).
    std::vector<IndexRecord> indexRecords() const;
    std::uint64_t indexOffset() const;

    Bytes bytes() const;
    void writeTo(const std::string& path) const;

private:
    ArchiveHeader header_;
    std::string data_;
    std::vector<IndexRecord> records_;
    bool keepIndexOrder_ = false;
    std::optional<std::uint64_t> claimedIndexOffset_;
    std::string trailing_;
};

Bytes readFileBytes(const std::string& path);
void writeFileBytes(const std::string& path, const Bytes& bytes);

// The records stored in the index of an archive file's bytes.
std::vector<IndexRecord> decodeIndex(const Bytes& file);

}  // namespace tl2::test
