// verify and the library's opens hold files to one set of rules: on every
// archive the fuzz corpora keep (seeds, minimized finds and inputs that once
// failed), verify's verdict names exactly the opens that accept the file.
#include <gtest/gtest.h>
#include <tl2/archive.h>
#include <tl2/held.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "archive_api_fixture.h"
#include "archive_builder.h"
#include "tool_fixture.h"

namespace tl2::test {
namespace {

namespace fs = std::filesystem;

// The archive inputs of the fuzz targets; a merge input is one byte that
// chooses the fuzzed side, then the archive.
struct CorpusFile {
    fs::path path;
    std::size_t skip;
};

std::vector<CorpusFile> corpusArchives() {
    std::vector<CorpusFile> files;
    for (const char* kind : {"corpus", "regressions"}) {
        for (const auto& [target, skip] : {std::pair{"archive_image", 0}, std::pair{"merge", 1}}) {
            const fs::path folder = fs::path(TL2_FUZZ_DIR) / kind / target;
            if (!fs::is_directory(folder)) continue;
            for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
                files.push_back({entry.path(), static_cast<std::size_t>(skip)});
            }
        }
    }
    std::sort(files.begin(), files.end(),
              [](const CorpusFile& a, const CorpusFile& b) { return a.path < b.path; });
    return files;
}

class VerifyAgreementTest : public ToolTest {
protected:
    bool opens(bool (ArchiveSystem::*open)(const char*, Archive**)) {
        Archive* archive = nullptr;
        const bool opened = (system_.get()->*open)(path("a.arc").c_str(), &archive);
        Held<Archive> held(archive);
        return opened;
    }

    Held<ArchiveSystem> system_ = newArchiveSystem();
};

TEST_F(VerifyAgreementTest, VerifyNamesExactlyTheOpensThatAcceptEachCorpusFile) {
    const std::vector<CorpusFile> files = corpusArchives();
    ASSERT_FALSE(files.empty());
    int readOnly = 0;
    int refused = 0;
    for (const CorpusFile& file : files) {
        SCOPED_TRACE(file.path.string());
        const Bytes bytes = readFileBytes(file.path.string());
        if (bytes.size() < file.skip) continue;
        writeFileBytes(path("a.arc"), Bytes(bytes.begin() + file.skip, bytes.end()));

        const ToolRun verify = runTl2arc({"verify", path("a.arc")});
        // Entries a merge refuses, and a part of a record behind the whole
        // ones, leave the structure sound.
        const bool editable =
            verify.exitCode == 0 || verify.err.find(": sound, but a merge") != std::string::npos ||
            verify.err.find(" sound, but the index ends in a part") != std::string::npos;
        const bool readable =
            editable || verify.err.find("opens for reading only") != std::string::npos;
        readOnly += readable && !editable;
        refused += !readable;
        EXPECT_EQ(opens(&ArchiveSystem::openRead), readable) << verify.err;
        EXPECT_EQ(opens(&ArchiveSystem::openPatch), readable) << verify.err;
        EXPECT_EQ(opens(&ArchiveSystem::openEdit2), editable) << verify.err;
        // openEdit2 flushes the file when the archive goes; the next mode
        // starts from the corpus bytes again.
    }
    std::printf("%zu corpus files: %d readable only, %d refused\n", files.size(), readOnly,
                refused);
}

}  // namespace
}  // namespace tl2::test
