// Positioned reads and writes, the size and the end of a file, and the
// failures of open.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "test_files.h"

namespace tl2::platform::test {
namespace {

using FileIoTest = FileTest;

// The positioned calls must go where they are asked whether the file was
// opened for random access or for a sequential pass (which may let a call
// that starts where the last one ended go on from the file pointer).
class PositionedIoTest : public FileTest, public testing::WithParamInterface<AccessPattern> {
protected:
    // This goes to File::open directly in order to pass on the access pattern of the current test
    // parameter.
    std::unique_ptr<File> create() {
        return File::open(path.c_str(), Access::readWrite, Share::none, Disposition::createAlways,
                          nullptr, GetParam());
    }
    // openExisting does not create the file, so a test has to write it before calling this.
    std::unique_ptr<File> openForReading() {
        return File::open(path.c_str(), Access::read, Share::read, Disposition::openExisting,
                          nullptr, GetParam());
    }
};

INSTANTIATE_TEST_SUITE_P(BothPatterns, PositionedIoTest,
                         testing::Values(AccessPattern::random, AccessPattern::sequential),
                         [](const testing::TestParamInfo<AccessPattern>& pattern) {
                             // The returned text becomes part of the test's name, so it must be
                             // unique among the parameters and made of letters, digits or
                             // underscores.
                             return pattern.param == AccessPattern::random ? "random"
                                                                           : "sequential";
                         });

// The result is cut to the count that the call reported, so a short read comes back as a shorter
// string. A failed read shows in ok; a caller that leaves ok out sees only the bytes.
std::string readAt(File& file, std::uint64_t offset, std::uint32_t count, bool* ok = nullptr) {
    std::string buffer(count, '\xEE');
    std::uint32_t got = 12345;
    const bool success = file.readAt(offset, buffer.data(), count, &got);
    if (ok != nullptr) *ok = success;
    // Checked before the resize, which would otherwise lengthen the string with zeros and hide a
    // count that is too large.
    EXPECT_LE(got, count);
    buffer.resize(got);
    return buffer;
}

// A failed write is returned and not reported as a test failure, so that tests can also expect a
// refusal. The count is checked only after a success.
bool writeAt(File& file, std::uint64_t offset, const std::string& bytes) {
    std::uint32_t put = 12345;
    const bool ok =
        file.writeAt(offset, bytes.data(), static_cast<std::uint32_t>(bytes.size()), &put);
    if (ok) {
        EXPECT_EQ(put, bytes.size()) << "a successful write writes everything";
    }
    return ok;
}

// This is for calls that must succeed: a failure is reported here, and the returned 0 could be
// mistaken for an empty file.
std::uint64_t sizeOf(File& file) {
    std::uint64_t size = 0;
    EXPECT_TRUE(file.size(&size));
    return size;
}

TEST_P(PositionedIoTest, WritesAndReadsAtExplicitOffsetsWithoutAFilePosition) {
    auto file = create();
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(writeAt(*file, 0, "01234"));
    ASSERT_TRUE(writeAt(*file, 5, "56789"));  // on from where the last call ended
    ASSERT_TRUE(writeAt(*file, 4, "ab"));     // overwrite in the middle
    ASSERT_TRUE(writeAt(*file, 12, "XY"));    // leaves a gap of two bytes

    // The last write ended at 14, so this read has to go back. The overwrite put "ab" over the
    // digits 4 and 5, which leaves "3ab6" from offset 3.
    EXPECT_EQ(readAt(*file, 3, 4), "3ab6");
    EXPECT_EQ(readAt(*file, 7, 3), "789");
    // The length is given because the string constructor would otherwise stop at the first zero
    // byte of the gap.
    EXPECT_EQ(readAt(*file, 0, 14), std::string("0123ab6789\0\0XY", 14));
    EXPECT_EQ(sizeOf(*file), 14u);
    // The last read ended at 14, so this write starts where a call of the other kind left off. The
    // read after it steps back by two bytes.
    ASSERT_TRUE(writeAt(*file, 14, "Z"));
    EXPECT_EQ(readAt(*file, 13, 2), "YZ");
    file.reset();
    EXPECT_EQ(readWholeFile(path), std::string("0123ab6789\0\0XYZ", 15));
}

TEST_P(PositionedIoTest, ReadsShortOnlyAtTheEnd) {
    writeWholeFile(path, "abcdef");
    auto file = openForReading();
    ASSERT_NE(file, nullptr);

    struct Case {
        std::uint64_t offset;
        std::uint32_t count;
        std::string expected;
    };
    // The file has six bytes. Ten bytes from offset 4 give only "ef"; reads at the end, far beyond
    // it or of no bytes give nothing.
    const Case cases[] = {
        {0, 4, "abcd"}, {4, 10, "ef"}, {6, 4, ""}, {1000, 4, ""}, {2, 0, ""}, {0, 6, "abcdef"},
    };
    for (const auto& c : cases) {
        bool ok = false;
        EXPECT_EQ(readAt(*file, c.offset, c.count, &ok), c.expected) << "offset " << c.offset;
        // Reaching the end is not an error: the short and empty reads must succeed too, and the
        // count alone tells how much was there.
        EXPECT_TRUE(ok) << "offset " << c.offset;
    }
}

TEST_F(FileIoTest, ReadsMoreThanOneChunkOfALargeFile) {
    std::string content(3 * 1024 * 1024 + 17, '\0');
    for (std::size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<char>(i * 7 + i / 251);
    writeWholeFile(path, content);
    auto file = openShared(path);
    ASSERT_NE(file, nullptr);
    // The count is the whole length although the read starts at 5, so it asks for five bytes more
    // than there are and must return everything up to the end.
    EXPECT_EQ(readAt(*file, 5, static_cast<std::uint32_t>(content.size())), content.substr(5));
}

TEST_F(FileIoTest, SetEndOfFileCutsAndExtendsWithZeros) {
    auto file = openFile(path, Access::readWrite, Share::none, Disposition::createAlways);
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(writeAt(*file, 0, "0123456789"));

    ASSERT_TRUE(file->setEndOfFile(4));
    EXPECT_EQ(sizeOf(*file), 4u);
    EXPECT_EQ(readAt(*file, 0, 10), "0123");

    ASSERT_TRUE(file->setEndOfFile(8));
    EXPECT_EQ(sizeOf(*file), 8u);
    // The bytes cut off before were "456789". After growing from 4 to 8, zeros must stand in their
    // place and the old digits must not come back.
    EXPECT_EQ(readAt(*file, 0, 10), std::string("0123\0\0\0\0", 8));

    ASSERT_TRUE(file->setEndOfFile(0));
    EXPECT_EQ(sizeOf(*file), 0u);
    file.reset();
    EXPECT_EQ(readWholeFile(path), "");
}

TEST_F(FileIoTest, AllocateExtendsWithZerosAndTakesTheSpace) {
    constexpr std::uint64_t grown = 8u << 20;
    auto file = openFile(path, Access::readWrite, Share::none, Disposition::createAlways);
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(writeAt(*file, 0, "0123"));
    ASSERT_TRUE(file->allocate(grown));
    EXPECT_EQ(sizeOf(*file), grown);
    EXPECT_EQ(readAt(*file, 0, 6), std::string("0123\0\0", 6));
    // Four bytes are asked for two bytes before the end. Getting two zeros shows that the file
    // ends exactly at the allocated size.
    EXPECT_EQ(readAt(*file, grown - 2, 4), std::string("\0\0", 2));
#ifndef _WIN32
    // Under Wine the host's file may stay sparse; natively the blocks are
    // taken before anything is written into them.
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    // st_blocks counts units of 512 bytes, so 8 MiB need at least 16384 of them. A sparse file
    // would have the right size but fewer blocks.
    EXPECT_GE(static_cast<std::uint64_t>(status.st_blocks) * 512, grown);
#endif
    // Allocating less than the current size cuts the file, so allocate sets the size in both
    // directions.
    ASSERT_TRUE(file->allocate(2));
    EXPECT_EQ(sizeOf(*file), 2u);
}

// Positioned calls from several threads on one handle must not disturb each
// other, as they would through a shared file pointer: setting the end of the
// file while other threads read and write must set it where it was asked.
TEST_P(PositionedIoTest, ConcurrentPositionedCallsOnOneHandleStayApart) {
    constexpr int writers = 3;
    constexpr int blocks = 300;
    constexpr std::uint32_t blockSize = 64;
    constexpr std::uint64_t total = std::uint64_t{blocks} * blockSize;
    auto file = create();
    ASSERT_NE(file, nullptr);
    // The file gets its full size of 300 * 64 = 19200 bytes before the threads start. A reader
    // then finds a whole block wherever it looks, and the later setEndOfFile calls leave the size
    // as it is.
    ASSERT_TRUE(file->setEndOfFile(total));
    // Neighbouring blocks have different letters, so a block written to a neighbour's place shows.
    // The letters repeat after 26 blocks.
    auto blockOf = [](int b) { return std::string(blockSize, static_cast<char>('A' + b % 26)); };

    std::vector<std::thread> threads;
    for (int t = 0; t < writers; ++t) {
        threads.emplace_back([&, t] {
            // Thread t takes the blocks t, t + 3, t + 6 and so on. No two threads write the same
            // block, so the final content does not depend on their timing.
            for (int b = t; b < blocks; b += writers) {
                const std::uint64_t offset = std::uint64_t(b) * blockSize;
                EXPECT_TRUE(writeAt(*file, offset, blockOf(b)));
                EXPECT_EQ(readAt(*file, offset, blockSize).size(), blockSize);
            }
        });
    }
    // Setting the size it already has changes nothing if it acts at total. If it acted at a
    // position moved by another thread, it could cut off blocks, which the checks after the join
    // would find.
    threads.emplace_back([&] {
        for (int i = 0; i < blocks; ++i) EXPECT_TRUE(file->setEndOfFile(total));
    });
    for (auto& thread : threads) thread.join();

    EXPECT_EQ(sizeOf(*file), total);
    for (int b = 0; b < blocks; ++b) {
        EXPECT_EQ(readAt(*file, std::uint64_t(b) * blockSize, blockSize), blockOf(b))
            << "block " << b;
    }
}

TEST_F(FileIoTest, AReadOnlyHandleRefusesChanges) {
    writeWholeFile(path, "keep");
    auto file = openShared(path);
    ASSERT_NE(file, nullptr);
    std::uint32_t put = 12345;
    EXPECT_FALSE(file->writeAt(0, "gone", 4, &put));
    // The refused write must also reset the count, which started at 12345.
    EXPECT_EQ(put, 0u);
    EXPECT_FALSE(file->setEndOfFile(0));
    file.reset();
    EXPECT_EQ(readWholeFile(path), "keep");
}

TEST_F(FileIoTest, CreateAlwaysEmptiesAnExistingFile) {
    writeWholeFile(path, "old content");
    auto file = openFile(path, Access::readWrite, Share::none, Disposition::createAlways);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(sizeOf(*file), 0u);
}

TEST_F(FileIoTest, AWriteOnlyHandleWritesButDoesNotRead) {
    writeWholeFile(path, "old content");
    auto file = File::open(path.c_str(), Access::write, Share::none, Disposition::createAlways,
                           nullptr, AccessPattern::sequential);
    ASSERT_NE(file, nullptr);
    // The size is set to 6 before five bytes are written, so the sixth byte stays zero in the
    // final content.
    EXPECT_TRUE(file->setEndOfFile(6));
    EXPECT_TRUE(writeAt(*file, 0, "fresh"));
    bool ok = true;
    // An empty result alone could also mean the end of the file; ok tells that the read was
    // refused.
    EXPECT_EQ(readAt(*file, 0, 5, &ok), "");
    EXPECT_FALSE(ok);
    file.reset();
    EXPECT_EQ(readWholeFile(path), std::string("fresh\0", 6));
}

TEST_F(FileIoTest, CloseLetsTheFileBeDeletedAndEndsTheHandle) {
    auto file = openFile(path, Access::write, Share::none, Disposition::createAlways);
    ASSERT_NE(file, nullptr);
    ASSERT_TRUE(writeAt(*file, 0, "data"));
    EXPECT_TRUE(file->close());

    // The File object still exists here, so it is close() and not the destructor that gives up the
    // exclusive hold on the file.
    EXPECT_EQ(readWholeFile(path), "data");
    // After close() the object may still be called, but its calls must fail rather than reach a
    // file.
    EXPECT_FALSE(writeAt(*file, 0, "more"));
    std::uint64_t size = 0;
    EXPECT_FALSE(file->size(&size));
    EXPECT_FALSE(file->close()) << "a second close has nothing to close";
    EXPECT_TRUE(deleteFile(path.c_str())) << "no handle holds the file any more";
}

TEST_F(FileIoTest, OpenFailuresSayWhy) {
    writeWholeFile(path, "x");
    struct Case {
        const char* what;
        std::string path;
        Access access;
        Disposition disposition;
        OpenError expected;
    };
    // The expected reasons differ by case: a missing folder is reported like a missing file, a
    // directory is denied even for reading, and createAlways with read access alone counts as
    // other.
    const Case cases[] = {
        {"missing file", dir.file("missing.bin"), Access::read, Disposition::openExisting,
         OpenError::notFound},
        {"missing folder", dir.file("missing/new.bin"), Access::readWrite,
         Disposition::createAlways, OpenError::notFound},
        {"directory", dir.path().string(), Access::read, Disposition::openExisting,
         OpenError::accessDenied},
        {"directory for writing", dir.path().string(), Access::readWrite, Disposition::openExisting,
         OpenError::accessDenied},
        {"emptying without write access", path, Access::read, Disposition::createAlways,
         OpenError::other},
    };
    for (const auto& c : cases) {
        // The error is reset for each case, so that the reason left by the case before cannot pass
        // for this one.
        OpenError error = OpenError::none;
        EXPECT_EQ(openFile(c.path, c.access, Share::read, c.disposition, &error), nullptr)
            << c.what;
        EXPECT_EQ(error, c.expected) << c.what;
    }
    // The last case was refused, and the refusal must come before the file is emptied.
    EXPECT_EQ(readWholeFile(path), "x");
    EXPECT_EQ(File::open(nullptr, Access::read, Share::read, Disposition::openExisting), nullptr);
}

TEST_F(FileIoTest, ASuccessfulOpenReportsNoError) {
    // Starting from other shows that a successful open sets the error to none and does not just
    // leave it alone.
    OpenError error = OpenError::other;
    EXPECT_NE(openFile(path, Access::readWrite, Share::none, Disposition::createAlways, &error),
              nullptr);
    EXPECT_EQ(error, OpenError::none);
}

// Writing behind only starts the write-back of long runs of writes; what
// the file holds must be exactly what the writes and copies put there.
TEST_F(FileIoTest, WritingBehindChangesNothingThatTheFileHolds) {
    constexpr std::uint32_t piece = 1u << 20;
    std::string expected(12 * piece, '\0');
    for (std::size_t i = 0; i < expected.size(); ++i) {
        expected[i] = static_cast<char>(i * 31 + i / 4093);
    }
    const std::string sourcePath = dir.file("source.bin");
    // The source holds the expected content from piece 3 on. Copying from its offset 0 to 3 *
    // piece in the file therefore puts each byte where expected has it.
    writeWholeFile(sourcePath, expected.substr(3 * piece));
    auto source = openShared(sourcePath);
    auto file = openFile(path, Access::readWrite, Share::none, Disposition::createAlways);
    ASSERT_NE(source, nullptr);
    ASSERT_NE(file, nullptr);
    file->writeBehind();

    // The first 64 bytes are left out and written by the next call, which jumps back and so
    // interrupts the run of consecutive writes.
    ASSERT_TRUE(writeAt(*file, 64, expected.substr(64, 3 * piece - 64)));  // a run
    ASSERT_TRUE(writeAt(*file, 0, expected.substr(0, 64)));                // elsewhere
    std::vector<unsigned char> buffer(piece);
    std::uint64_t copied = 0;
    // The nine pieces go on where the first long write ended, at 3 * piece. The buffer holds one
    // piece, so a copy through it makes a long run of writes.
    ASSERT_TRUE(file->copyFrom(*source, 0, 3 * piece, 9 * piece, buffer, &copied));
    EXPECT_EQ(copied, 9u * piece);
    EXPECT_TRUE(file->sync());
    file.reset();
    EXPECT_EQ(readWholeFile(path), expected);
}

}  // namespace
}  // namespace tl2::platform::test
