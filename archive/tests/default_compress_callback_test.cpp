// compress() without arguments lists the names on standard output, one a
// line, in file order; without a reader on the other end it still completes.
#include <gtest/gtest.h>

#include <string>

#include "archive_builder.h"
#include "archive_file_fixture.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace tl2::test {
namespace {

// Standard output redirected into a pipe while it lives.
class StandardOutputPipe {
public:
#ifdef _WIN32
    StandardOutputPipe() : saved_(GetStdHandle(STD_OUTPUT_HANDLE)) {
        // Nothing reads until drain(), on the same thread, so the whole output has to fit into the
        // pipe's buffer or the writer would block.
        EXPECT_TRUE(CreatePipe(&reader_, &writer_, nullptr, 65536));
        SetStdHandle(STD_OUTPUT_HANDLE, writer_);
    }
    ~StandardOutputPipe() {
        SetStdHandle(STD_OUTPUT_HANDLE, saved_);
        CloseHandle(writer_);
        closeReader();
    }
    // What arrived so far; the writing end is closed first.
    std::string drain() {
        SetStdHandle(STD_OUTPUT_HANDLE, saved_);
        CloseHandle(writer_);
        writer_ = nullptr;
        std::string all;
        char chunk[4096];
        DWORD got = 0;
        // With the writing end closed, ReadFile hands out the buffered bytes and then fails, which
        // ends the loop; with it open, the loop would wait forever.
        while (ReadFile(reader_, chunk, sizeof chunk, &got, nullptr) && got > 0) {
            all.append(chunk, got);
        }
        return all;
    }
    void closeReader() {
        if (reader_ != nullptr) CloseHandle(reader_);
        // Cleared so that the destructor does not close the handle again after a test has done so.
        reader_ = nullptr;
    }

private:
    // Borrowed from the process: put back, but not closed.
    HANDLE saved_;
    HANDLE reader_ = nullptr;
    HANDLE writer_ = nullptr;
#else
    StandardOutputPipe() {
        int ends[2] = {-1, -1};
        EXPECT_EQ(::pipe(ends), 0);
        reader_ = ends[0];
        saved_ = ::dup(STDOUT_FILENO);
        ::dup2(ends[1], STDOUT_FILENO);
        ::close(ends[1]);
    }
    ~StandardOutputPipe() {
        restore();
        closeReader();
    }
    std::string drain() {
        // Descriptor 1 is the last writing end; replacing it lets read() return 0 after the
        // buffered bytes instead of blocking.
        restore();
        std::string all;
        char chunk[4096];
        ssize_t got = 0;
        while ((got = ::read(reader_, chunk, sizeof chunk)) > 0) {
            all.append(chunk, static_cast<std::size_t>(got));
        }
        return all;
    }
    void closeReader() {
        if (reader_ >= 0) ::close(reader_);
        reader_ = -1;
    }

private:
    void restore() {
        // drain() and the destructor both come here; -1 makes the second call do nothing.
        if (saved_ < 0) return;
        ::dup2(saved_, STDOUT_FILENO);
        ::close(saved_);
        saved_ = -1;
    }

    int saved_ = -1;
    int reader_ = -1;
#endif
};

// File order "zeta", "alpha", a 16-character name; a gap before the last.
ArchiveBuilder threeEntries() {
    // The data lie at 64, 66 and, behind the 3-byte gap, 73; compaction moves the last to 70, so
    // they end at 71.
    return ArchiveBuilder()
        .add("zeta", 1, 0, "zz")
        .add("alpha", 1, 0, "aaaa")
        .addUnreferencedData("gap")
        .add("sixteen-chars-ab", 1, 0, "s");
}

class DefaultCompressCallbackTest : public ArchiveFileTest {};

TEST_F(DefaultCompressCallbackTest, NamesGoToStandardOutputInFileOrder) {
    auto archive = build(threeEntries());
    ASSERT_TRUE(archive);
    // Declared after the archive and so destroyed before it: standard output is back when the
    // archive closes.
    StandardOutputPipe pipe;

    Archive& asInterface = *archive;
    EXPECT_TRUE(asInterface.compress());

    EXPECT_EQ(pipe.drain(), "zeta\nalpha\nsixteen-chars-ab\n");
    EXPECT_EQ(archive->header().indexOffset, 64u + 7u);
}

TEST_F(DefaultCompressCallbackTest, AStandardOutputWithoutReaderDoesNotStopCompaction) {
    auto archive = build(threeEntries());
    ASSERT_TRUE(archive);
    StandardOutputPipe pipe;
    // Closed before compress(), so that its output meets a broken pipe; on POSIX such a write
    // raises SIGPIPE, which by default ends the process.
    pipe.closeReader();

    Archive& asInterface = *archive;
    EXPECT_TRUE(asInterface.compress());
    EXPECT_EQ(archive->header().indexOffset, 64u + 7u);
}

}  // namespace
}  // namespace tl2::test
