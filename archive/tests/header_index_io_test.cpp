// The one reader and the one writer of an archive's header and index, on
// files of more than one piece of the index: each record is read and written
// at its own place, and a problem is reported at its position in the index.
#include <gtest/gtest.h>
#include <tl2/platform/file.h>
#include <tl2/test_support.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "archive_builder.h"
#include "format/header_index_reader.h"
#include "format/header_index_writer.h"

namespace tl2::test {
namespace {

// A piece and a few records more, so that the second piece is a short one.
constexpr std::uint64_t twoPieces = recordsPerIndexPiece + 5;

std::vector<IndexRecord> manyRecords(std::uint64_t count) {
    std::vector<IndexRecord> records;
    for (std::uint64_t i = 0; i < count; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "r%06llu", static_cast<unsigned long long>(i));
        IndexRecord record = makeRecord(name, 1, 0);
        record.dataOffset = headerSize;
        record.timestamp = i;  // tells the records apart beyond their names
        records.push_back(record);
    }
    return records;
}

std::unique_ptr<platform::File> openFile(const std::string& path, platform::Access access) {
    auto file = platform::File::open(path.c_str(), access, platform::Share::read,
                                     platform::Disposition::openExisting);
    EXPECT_NE(file, nullptr) << path;
    return file;
}

class EveryProblem final : public StructureSink {
public:
    void report(const StructureProblem& problem) override { problems.push_back(problem); }
    bool wantsMore() const override { return true; }
    std::vector<StructureProblem> problems;
};

TEST(HeaderIndexReader, ReadsEveryPieceAndReportsAProblemAtItsPosition) {
    TempDir directory;
    std::vector<IndexRecord> records = manyRecords(twoPieces);
    constexpr std::uint64_t outside = recordsPerIndexPiece + 2;
    records[outside].size = 1;  // one byte past the data region, which is empty
    ArchiveBuilder builder;
    for (const IndexRecord& record : records) builder.addRecord(record);
    const std::string path = directory.file("many.dat");
    builder.writeTo(path);
    const auto file = openFile(path, platform::Access::read);
    ASSERT_NE(file, nullptr);

    ArchiveStart start;
    EveryProblem headerProblems;
    ASSERT_EQ(readArchiveStart(*file, start, headerProblems), StartRead::read);
    EXPECT_TRUE(headerProblems.problems.empty());
    ASSERT_TRUE(start.indexReadable);
    EXPECT_EQ(start.recordCount, twoPieces);

    std::vector<IndexRecord> read;
    ASSERT_TRUE(readIndex(*file, start, 0, read, nullptr));
    EXPECT_EQ(read, builder.indexRecords());

    EveryProblem problems;
    ASSERT_TRUE(readIndex(*file, start, 0, read, &problems));
    ASSERT_EQ(problems.problems.size(), 1u);
    EXPECT_EQ(problems.problems[0].rule, StructureRule::runInsideDataRegion);
    EXPECT_EQ(problems.problems[0].record, outside);

    FirstProblem first;
    EXPECT_FALSE(readIndex(*file, start, 0, read, &first));
    EXPECT_TRUE(first.found());
}

// What the start says of files whose header breaks a rule: the tool shows
// the header as it lies in the file.
TEST(HeaderIndexReader, StartOfFilesWhoseHeaderBreaksARule) {
    ArchiveBuilder marked;
    const Bytes markedBytes = [&] {
        Bytes bytes = marked.bytes();
        const HeaderBytes header =
            withJournalMark(encodeHeader(marked.header()), JournalMark::merging);
        std::copy(header.begin(), header.end(), bytes.begin());
        return bytes;
    }();
    const struct {
        const char* name;
        Bytes bytes;
        bool hasHeader;
        StructureRule rule;
    } cases[] = {
        {"short", Bytes(10, 0), false, StructureRule::magic},
        {"marked", markedBytes, true, StructureRule::changeUnderWay},
        {"index past the end", ArchiveBuilder().claimIndexOffset(4096).bytes(), true,
         StructureRule::indexInsideFile},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir directory;
        const std::string path = directory.file("archive.dat");
        writeFileBytes(path, c.bytes);
        const auto file = openFile(path, platform::Access::read);
        ASSERT_NE(file, nullptr);
        ArchiveStart start;
        EveryProblem problems;
        ASSERT_EQ(readArchiveStart(*file, start, problems), StartRead::read);
        EXPECT_EQ(start.fileSize, c.bytes.size());
        EXPECT_FALSE(start.indexReadable);
        EXPECT_EQ(start.recordCount, 0u);
        ASSERT_EQ(start.headerBytes.has_value(), c.hasHeader);
        if (c.hasHeader) {
            EXPECT_EQ(start.header, decodeHeader(start.headerBytes->data()));
            EXPECT_EQ(start.header.indexOffset, decodeHeader(c.bytes.data()).indexOffset);
        }
        ASSERT_EQ(problems.problems.size(), 1u);
        EXPECT_EQ(problems.problems[0].rule, c.rule);
    }
}

TEST(HeaderIndexWriter, WritesEveryPieceAtItsPlaceAndCutsBehindTheIndex) {
    TempDir directory;
    const std::string path = directory.file("written.dat");
    // Longer than the result, so that only the cut can make it end right.
    const std::uint64_t indexOffset = headerSize + 128;
    writeFileBytes(path, Bytes(indexOffset + recordSize * (twoPieces + 3), 0xEE));
    ArchiveHeader header = newArchiveHeader(7);
    header.indexOffset = indexOffset;
    const HeaderBytes headerBytes = encodeHeader(header);
    const std::vector<IndexRecord> records = manyRecords(twoPieces);
    {
        const auto file = openFile(path, platform::Access::readWrite);
        ASSERT_NE(file, nullptr);
        FileOutput output(*file);
        ASSERT_TRUE(writeHeaderAndIndex(output, &headerBytes, indexOffset, records));
        ASSERT_TRUE(cutBehindIndex(output, indexOffset, records.size()));
    }
    const Bytes written = readFileBytes(path);
    ASSERT_EQ(written.size(), indexOffset + recordSize * records.size());
    EXPECT_TRUE(std::equal(headerBytes.begin(), headerBytes.end(), written.begin()));
    EXPECT_EQ(Bytes(written.begin() + headerSize, written.begin() + indexOffset),
              Bytes(indexOffset - headerSize, 0xEE))
        << "the data region stays as it was";
    EXPECT_EQ(decodeIndex(written), records);

    // Without a header the one on the disk stays.
    {
        const auto file = openFile(path, platform::Access::readWrite);
        ASSERT_NE(file, nullptr);
        FileOutput output(*file);
        ASSERT_TRUE(writeHeaderAndIndex(output, nullptr, indexOffset,
                                        std::span(records).first(recordsPerIndexPiece)));
    }
    const Bytes rewritten = readFileBytes(path);
    EXPECT_TRUE(std::equal(headerBytes.begin(), headerBytes.end(), rewritten.begin()));
    EXPECT_EQ(rewritten, written);
}

}  // namespace
}  // namespace tl2::test
