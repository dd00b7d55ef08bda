/*
 * Collects data runs and index records in memory and lays them out as one archive image: header,
 * data region, index, trailing bytes. The adding calls can be chained and just grow buffers;
 * bytes() encodes them with a copy of the header, so a builder can be written, extended and
 * written again. The file helpers move whole images to and from disk, and decodeIndex gets the
 * records back out of one.
 */
#include "archive_builder.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>

namespace tl2::test {

IndexRecord makeRecord(const char* name, std::uint32_t type, std::uint32_t language) {
    IndexRecord record;
    record.name = toTextField(name);
    record.type = type;
    record.languageKey = toLanguageKey(language);
    return record;
}

ArchiveBuilder::ArchiveBuilder() : header_(newArchiveHeader(0x01D0'0000'0000'0000ull)) {}

ArchiveBuilder& ArchiveBuilder::add(const char* name, std::uint32_t type, std::uint32_t language,
                                    const std::string& data) {
    IndexRecord record = makeRecord(name, type, language);
    // Must be taken before data is appended, while data_.size() is still the start of this run:
    // behind a 64-byte header and 100 bytes already added, the offset is 164.
    record.dataOffset = headerSize + data_.size();
    record.size = static_cast<std::uint32_t>(data.size());
    // Counts up with the records already present, so entries made by add differ in their
    // timestamps.
    record.timestamp = 0x01D0'0000'0000'0000ull + records_.size();
    data_ += data;
    records_.push_back(record);
    return *this;
}

ArchiveBuilder& ArchiveBuilder::addCompressed(const char* name, std::uint32_t type,
                                              std::uint32_t compression, const std::string& data) {
    add(name, type, 0, data);
    // add has just appended the record, so back() is the one to mark; the data go in as given,
    // nothing is encoded here.
    records_.back().compression = compression;
    return *this;
}

ArchiveBuilder& ArchiveBuilder::addRecord(const IndexRecord& record) {
    records_.push_back(record);
    return *this;
}

ArchiveBuilder& ArchiveBuilder::addUnreferencedData(const std::string& data) {
    data_ += data;
    return *this;
}

ArchiveBuilder& ArchiveBuilder::keepIndexOrder() {
    keepIndexOrder_ = true;
    return *this;
}

ArchiveBuilder& ArchiveBuilder::claimIndexOffset(std::uint64_t indexOffset) {
    claimedIndexOffset_ = indexOffset;
    return *this;
}

ArchiveBuilder& ArchiveBuilder::addTrailingBytes(const std::string& bytes) {
    trailing_ += bytes;
    return *this;
}

std::vector<IndexRecord> ArchiveBuilder::indexRecords() const {
    // Sorts a copy, so records_ keeps the order of adding and a later keepIndexOrder() still finds
    // it.
    std::vector<IndexRecord> records = records_;
    if (!keepIndexOrder_) {
        std::sort(records.begin(), records.end(), [](const auto& a, const auto& b) {
            return compareRecords(a, b, LanguageMaskExact) < 0;
        });
    }
    return records;
}

std::uint64_t ArchiveBuilder::indexOffset() const {
    return headerSize + data_.size();
}

Bytes ArchiveBuilder::bytes() const {
    ArchiveHeader header = header_;
    // A claimed offset changes the header field alone; the index is still written right behind the
    // data.
    header.indexOffset = claimedIndexOffset_.value_or(indexOffset());
    Bytes file(headerSize);
    encodeHeader(header, file.data());
    file.insert(file.end(), data_.begin(), data_.end());
    for (const IndexRecord& record : indexRecords()) {
        RecordBytes encoded;
        encodeRecord(record, encoded.data());
        file.insert(file.end(), encoded.begin(), encoded.end());
    }
    file.insert(file.end(), trailing_.begin(), trailing_.end());
    return file;
}

void ArchiveBuilder::writeTo(const std::string& path) const {
    writeFileBytes(path, bytes());
}

Bytes readFileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    // The stream was opened at its end, so tellg() gives the file's size.
    Bytes bytes(static_cast<std::size_t>(in.tellg()));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!in) {
        throw std::runtime_error("cannot read " + path);
    }
    return bytes;
}

void writeFileBytes(const std::string& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

std::vector<IndexRecord> decodeIndex(const Bytes& file) {
    const ArchiveHeader header = decodeHeader(file.data());
    std::vector<IndexRecord> records;
    // A tail shorter than one record is skipped, but whole-record leftovers behind the index are
    // decoded too, since the loop is bounded by the file's size and not by a count.
    for (std::uint64_t at = header.indexOffset; at + recordSize <= file.size(); at += recordSize) {
        records.push_back(decodeRecord(file.data() + at));
    }
    return records;
}

}  // namespace tl2::test
