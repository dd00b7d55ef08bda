// compress() without arguments lists the names on standard output, one a
// line, in file order; without a reader on the other end it still completes.
#include <gtest/gtest.h>
#include <tl2/standard_output_pipe.h>

#include <string>

#include "archive_builder.h"
#include "archive_file_fixture.h"

namespace tl2::test {
namespace {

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
