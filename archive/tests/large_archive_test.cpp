// An installed archive larger than 4 GiB: a patch merged into entries that lie
// behind the 4 GiB mark (and one across it), the compaction moving them
// there, reads and the edit open's structure rules, with every offset kept
// whole. The first 4 GiB are entries of zeros that the file leaves as a hole,
// so that the disk holds only a few MiB.
#include <tl2/held.h>
#include <tl2/merge.h>
#include <tl2/platform/file.h>
#include <tl2/quiet_merge_observer.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "allocated_size.h"
#include "archive_api_fixture.h"
#include "archive_builder.h"
#include "entry_streams.h"

namespace tl2::test {
namespace {

constexpr std::uint64_t fourGiB = std::uint64_t{1} << 32;
constexpr std::uint32_t oneGiB = std::uint32_t{1} << 30;
// Far below what a file of zeros beyond 4 GiB would take if it were stored.
constexpr std::uint64_t sparseLimit = std::uint64_t{64} << 20;

// The bytes of a file read with the standard library, apart from the archive
// library and its platform layer, so that offsets that both cut the same way
// cannot hide each other.
std::string bytesAt(const std::string& path, std::uint64_t offset, std::size_t count) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(offset));
    std::string bytes(count, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(count));
    if (!in) return "<unreadable at " + std::to_string(offset) + ">";
    return bytes;
}

void writeAt(platform::File& file, std::uint64_t offset, const std::string& bytes) {
    std::uint32_t put = 0;
    ASSERT_TRUE(file.writeAt(offset, bytes.data(), static_cast<std::uint32_t>(bytes.size()), &put));
    ASSERT_EQ(put, bytes.size());
}

std::unique_ptr<platform::File> createFile(const std::string& path) {
    return platform::File::open(path.c_str(), platform::Access::readWrite, platform::Share::none,
                                platform::Disposition::createAlways);
}

struct LargeCase {
    const char* name;
    // The replaced entry right behind the one across the mark: its old place
    // is the compaction's first gap.
    std::uint32_t replacedSize;
};

void PrintTo(const LargeCase& param, std::ostream* out) {
    *out << param.name;
}

class LargeArchiveTest : public ArchiveApiTest, public testing::WithParamInterface<LargeCase> {
protected:
    void SetUp() override {
        const std::string probe = path("sparse.probe");
        {
            const auto file = createFile(probe);
            ASSERT_TRUE(file);
            writeAt(*file, fourGiB + oneGiB, "x");
        }
        const std::optional<std::uint64_t> allocated = allocatedBytes(probe);
        if (!allocated || *allocated > sparseLimit) {
            GTEST_SKIP() << "the temporary folder " << directory.path().string()
                         << " keeps no sparse files (a file of 5 GiB with one byte written "
                            "takes "
                         << (allocated ? std::to_string(*allocated) : "an unknown number of")
                         << " bytes), and the archive of more than 4 GiB would be stored whole";
        }
        std::filesystem::remove(probe);
    }

    // Four entries of zeros from the header up to 40,000 bytes before the
    // mark, left as a hole; then "border" across the mark and the entries
    // with data; the index behind them.
    void writeInstalled() {
        std::uint64_t offset = headerSize;
        const auto place = [&](const char* name, std::uint32_t type, std::uint32_t size) {
            IndexRecord record = makeRecord(name, type, 0);
            record.size = size;
            record.dataOffset = offset;
            record.timestamp = 1000 + records_.size();
            offset += size;
            records_.push_back(record);
        };
        for (const char* zeros : {"zeros0", "zeros1", "zeros2"}) place(zeros, 9, oneGiB);
        place("zeros3", 9, static_cast<std::uint32_t>(fourGiB - 40000 - offset));
        const auto file = createFile(path("installed.arc"));
        ASSERT_TRUE(file);
        const std::map<std::string, std::string> withData = {
            {"border", patternBytes(80000, 1)}, {"a", patternBytes(GetParam().replacedSize, 2)},
            {"b", patternBytes(100000, 3)},     {"c", patternBytes(60000, 4)},
            {"d", patternBytes(90000, 5)},
        };
        for (const char* name : {"border", "a", "b", "c", "d"}) {
            writeAt(*file, offset, withData.at(name));
            place(name, 1, static_cast<std::uint32_t>(withData.at(name).size()));
            expected_[name] = withData.at(name);
        }
        ASSERT_GT(records_[4].dataOffset + records_[4].size, fourGiB);

        ArchiveHeader header = newArchiveHeader(0x01DB000000000000ull);
        header.revision = 4;
        header.indexOffset = offset;
        const HeaderBytes headerBytes = encodeHeader(header);
        writeAt(*file, 0, std::string(headerBytes.begin(), headerBytes.end()));
        std::vector<IndexRecord> sorted = records_;
        std::sort(sorted.begin(), sorted.end(), [](const IndexRecord& x, const IndexRecord& y) {
            return compareRecords(x, y, LanguageMaskExact) < 0;
        });
        std::string index(sorted.size() * recordSize, '\0');
        for (std::size_t i = 0; i < sorted.size(); ++i) {
            encodeRecord(sorted[i],
                         reinterpret_cast<unsigned char*>(index.data()) + i * recordSize);
        }
        writeAt(*file, offset, index);
    }

    // Replaces "a" and "c" and adds "e".
    void writePatch() {
        ArchiveBuilder patch = ArchiveBuilder()
                                   .add("a", 1, 0, patternBytes(120000, 6))
                                   .add("c", 1, 0, patternBytes(50000, 7))
                                   .add("e", 1, 0, patternBytes(70000, 8));
        patch.header().revision = 5;
        patch.writeTo(path("patch.arc"));
        expected_["a"] = patternBytes(120000, 6);
        expected_["c"] = patternBytes(50000, 7);
        expected_["e"] = patternBytes(70000, 8);
    }

    std::vector<IndexRecord> records_;             // the installed archive's, in file order
    std::map<std::string, std::string> expected_;  // the merged entries with data
};

TEST_P(LargeArchiveTest, MergesCompactsAndReadsBehindTheFourGiBMark) {
    writeInstalled();
    writePatch();
    const std::string installed = path("installed.arc");
    QuietMergeObserver observer;

    ASSERT_TRUE(mergePatchArchive(*system, installed.c_str(), path("patch.arc").c_str(), observer));

    // The file as it lies on disk: the patch's revision, the entries of zeros
    // where they were, the others packed behind them and holding their bytes;
    // where an offset cut to 32 bits would have put them, still zeros.
    const std::uint64_t fileSize = std::filesystem::file_size(installed);
    const std::string headerText = bytesAt(installed, 0, headerSize);
    ASSERT_EQ(headerText.size(), headerSize);
    const ArchiveHeader header =
        decodeHeader(reinterpret_cast<const unsigned char*>(headerText.data()));
    EXPECT_EQ(header.revision, 5u);
    const std::size_t count = records_.size() + 1;
    ASSERT_EQ(fileSize, header.indexOffset + count * recordSize);
    const std::string index = bytesAt(installed, header.indexOffset, count * recordSize);
    ASSERT_EQ(index.size(), count * recordSize);
    std::vector<IndexRecord> merged;
    for (std::size_t i = 0; i < count; ++i) {
        merged.push_back(
            decodeRecord(reinterpret_cast<const unsigned char*>(index.data()) + i * recordSize));
    }
    std::sort(merged.begin(), merged.end(), [](const IndexRecord& x, const IndexRecord& y) {
        return x.dataOffset < y.dataOffset;
    });
    std::uint64_t end = headerSize;
    for (std::size_t i = 0; i < merged.size(); ++i) {
        const IndexRecord& record = merged[i];
        const std::string name = fromTextField(record.name);
        EXPECT_EQ(record.dataOffset, end) << name << " does not follow the entry before it";
        end = record.dataOffset + record.size;
        if (i < 4) {
            EXPECT_EQ(record.dataOffset, records_[i].dataOffset) << name;
            EXPECT_EQ(record.size, records_[i].size) << name;
            continue;
        }
        ASSERT_TRUE(expected_.contains(name)) << name;
        EXPECT_GT(end, fourGiB) << name;
        EXPECT_TRUE(bytesAt(installed, record.dataOffset, record.size) == expected_.at(name))
            << name;
        if (record.dataOffset >= fourGiB) {
            EXPECT_TRUE(bytesAt(installed, record.dataOffset - fourGiB, record.size) ==
                        std::string(record.size, '\0'))
                << name << ": written where its offset cut to 32 bits points";
        }
    }
    EXPECT_EQ(end, header.indexOffset);
    const std::optional<std::uint64_t> allocated = allocatedBytes(installed);
    ASSERT_TRUE(allocated);
    EXPECT_LT(*allocated, sparseLimit) << "the entries of zeros were written out";

    // Through the library: the entries read back, and the edit open accepts
    // the structure (sorted, unique index; runs inside the data region, none
    // overlapping).
    {
        Held<Archive> reading = open(OpenMode::openRead, installed);
        ASSERT_TRUE(reading);
        for (const auto& [name, bytes] : expected_) {
            EXPECT_TRUE(readEntry(*reading, 1, name.c_str()) == bytes) << name;
        }
    }
    EXPECT_TRUE(open(OpenMode::openEdit, installed));
}

INSTANTIATE_TEST_SUITE_P(Gaps, LargeArchiveTest,
                         testing::Values(LargeCase{"GapMovedThroughACopy", 100000},
                                         LargeCase{"GapMovedStraight", 3u << 19}),
                         [](const testing::TestParamInfo<LargeCase>& param) {
                             return std::string(param.param.name);
                         });

}  // namespace
}  // namespace tl2::test
