// tl2arc as a patch author types it in a shell: one table of command lines,
// run in order in one folder (the current directory), each with its exit
// code, the part of its output that matters, and the files afterwards:
// missing, unchanged by the command, or holding given bytes. The commands
// that would damage a file when mistyped come first.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "archive_builder.h"
#include "tool_fixture.h"

namespace tl2::test {
namespace {

namespace fs = std::filesystem;

enum class State { absent, unchanged, holds };

struct FileAfter {
    std::string path;
    State state;
    std::string bytes;
};

FileAfter absent(const std::string& path) {
    return {path, State::absent, ""};
}
FileAfter unchanged(const std::string& path) {
    return {path, State::unchanged, ""};
}
FileAfter holds(const std::string& path, const std::string& bytes) {
    return {path, State::holds, bytes};
}

struct Step {
    std::vector<std::string> args;
    int exitCode;
    std::string says;  // in standard output or standard error
    std::vector<FileAfter> files;
    std::optional<std::string> input = std::nullopt;  // standard input
};

std::optional<std::string> bytesOf(const std::string& path) {
    if (!fs::is_regular_file(path)) return std::nullopt;
    const Bytes bytes = readFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

void writeText(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path().empty() ? "."
                                                                : fs::path(path).parent_path());
    writeFileBytes(path, Bytes(text.begin(), text.end()));
}

std::string commandLine(const std::vector<std::string>& args) {
    std::string line = "tl2arc";
    for (const std::string& arg : args) line += " " + arg;
    return line;
}

class ToolSessionTest : public ToolTest {
protected:
    void SetUp() override {
        before_ = fs::current_path();
        fs::current_path(directory.path());
        writeText("a.bin", "aaa");
        writeText("readme.txt", "hello\n");
        writeText("dup/a/x.txt", "first");
        writeText("dup/b/x.txt", "second");
    }
    void TearDown() override { fs::current_path(before_); }

    void run(const std::vector<Step>& steps) {
        for (const Step& step : steps) {
            SCOPED_TRACE(commandLine(step.args));
            std::map<std::string, std::optional<std::string>> earlier;
            for (const FileAfter& file : step.files) earlier[file.path] = bytesOf(file.path);
            const ToolRun run = runTl2arc(step.args, false, step.input);
            EXPECT_EQ(run.exitCode, step.exitCode) << run.out << run.err;
            EXPECT_NE((run.out + run.err).find(step.says), std::string::npos) << run.out << run.err;
            for (const FileAfter& file : step.files) expectFile(file, earlier[file.path]);
        }
    }

private:
    static void expectFile(const FileAfter& file, const std::optional<std::string>& earlier) {
        const std::optional<std::string> now = bytesOf(file.path);
        switch (file.state) {
            case State::absent:
                EXPECT_FALSE(fs::exists(file.path)) << file.path;
                break;
            case State::unchanged:
                EXPECT_TRUE(earlier.has_value()) << file.path << " was not there before";
                EXPECT_EQ(now, earlier) << file.path;
                break;
            case State::holds:
                EXPECT_EQ(now, file.bytes) << file.path;
                break;
        }
    }

    fs::path before_;
};

TEST_F(ToolSessionTest, CreateNeverDamagesTheArchiveThereOrDropsAnInput) {
    run({
        {{"create", "keep.dat", "a.bin"}, 0, "", {}},
        {{"create", "keep.dat", "nothere.bin"},
         1,
         "tl2arc: nothere.bin: no such file or folder\n",
         {unchanged("keep.dat"), absent("keep.dat.partial")}},
        {{"create", "d.dat", "dup/a/x.txt", "dup/b/x.txt"},
         1,
         "tl2arc: dup/b/x.txt: becomes the same entry x.txt of type 0 and language 0x0000 as "
         "dup/a/x.txt",
         {absent("d.dat"), absent("d.dat.partial")}},
        {{"create", "keep.dat", "keep.dat"},
         1,
         "tl2arc: keep.dat: is the archive being created",
         {unchanged("keep.dat")}},
        {{"create", "keep.dat", "./keep.dat", "a.bin"},
         1,
         "tl2arc: ./keep.dat: is the archive being created",
         {unchanged("keep.dat")}},
        {{"create", "-", "a.bin"}, 1, "tl2arc: -: an archive is read and written in place", {}},
    });
    EXPECT_FALSE(fs::exists("-"));
}

TEST_F(ToolSessionTest, MergeRefusesWhatThePatcherRefusesAndNamesTheReason) {
    run({
        {{"create", "rev5.dat", "a.bin"}, 0, "", {}},
        {{"set", "rev5.dat", "--revision", "5"}, 0, "", {}},
        {{"create", "rev6.dat", "readme.txt"}, 0, "", {}},
        {{"set", "rev6.dat", "--revision", "6"}, 0, "", {}},
        {{"create", "same5.dat", "dup/a/x.txt"}, 0, "", {}},
        {{"set", "same5.dat", "--revision", "5"}, 0, "", {}},
        {{"merge", "rev6.dat", "rev5.dat"},
         1,
         "tl2arc: rev5.dat: the patch archive's revision 5 is below the installed archive's "
         "revision 6 (rev6.dat)",
         {unchanged("rev6.dat"), unchanged("rev5.dat")}},
        {{"merge", "rev5.dat", "rev5.dat"},
         1,
         "tl2arc: rev5.dat: is the same file as the installed archive rev5.dat",
         {unchanged("rev5.dat")}},
        {{"merge", "rev5.dat", "./rev5.dat"},
         1,
         "tl2arc: ./rev5.dat: is the same file as the installed archive rev5.dat",
         {unchanged("rev5.dat")}},
        {{"merge", "rev5.dat", "readme.txt"},
         1,
         "tl2arc: readme.txt: not an archive: 6 bytes, shorter than an archive's 64-byte header",
         {unchanged("rev5.dat"), unchanged("readme.txt")}},
        {{"merge", "rev5.dat", "dup"}, 1, "tl2arc: dup: ", {unchanged("rev5.dat")}},
        {{"merge", "rev5.dat", "nothere.dat"},
         1,
         "tl2arc: nothere.dat: no such file",
         {unchanged("rev5.dat")}},
        // Equal revisions pass, as in the patcher.
        {{"merge", "rev5.dat", "same5.dat"}, 0, "", {unchanged("same5.dat")}},
        {{"merge", "rev6.dat", "rev5.dat", "--allow-older"}, 0, "", {unchanged("rev5.dat")}},
        {{"list", "rev6.dat"}, 0, "x.txt", {}},
        {{"info", "rev6.dat"}, 0, "revision:       5", {}},
    });
}

}  // namespace
}  // namespace tl2::test
