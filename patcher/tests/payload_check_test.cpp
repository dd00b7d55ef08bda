// The checksum lines in the installation check: a patch whose files are not
// what patch.dat records is refused with dialog 119 before anything
// changes, sizes before checksums, and the windows stay alive while large
// files are read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "checksum_line.h"
#include "control_file.h"
#include "installation_check.h"
#include "installation_fixture.h"

namespace tl2::patcher {
namespace {

using test::InstallationFixture;
using test::ShownDialog;

// Larger than a piece, so that reading it takes several.
const std::string video(3 * checksumPieceSize + 100, 'v');
// Its 14 bytes are the size written out in the handmade checksum lines below.
const std::string readme = "the new readme";

// An installation registered as 2.0.1 and a patch of two files, a large video listed before a
// small readme. That order matters to the case that checks sizes before checksums. The using
// declarations make protected helpers of the fixture public, because the damage functions are not
// members and reach the fixture only through a reference.
class PayloadCheck : public InstallationFixture {
public:
    // For the damage of each case.
    using InstallationFixture::patchFile;
    using InstallationFixture::writeFile;

    // Numbers the entries from 1 in the order they are added: after addIntactLines has added 1 and
    // 2, a line added by a damage case is 3.
    void addLine(const std::string& text) {
        control_.checksumComments.push_back({control_.checksumComments.size() + 1, text});
    }

protected:
    // The base constructor has already made the patch folder current, so patchFile points into it
    // here. No checksum line is added yet; each test decides whether the check has any to compare
    // with.
    PayloadCheck() {
        registerInstallation();
        writeFile(patchFile("intro.bik"), video);
        writeFile(patchFile("readme.txt"), readme);
        addFile("intro.bik", "video\\intro.bik");
        addFile("readme.txt", "readme.txt");
    }

    bool check() {
        return checkInstallation(ui_, registry_, archives_.get(), control_, installation_);
    }

    // The lines make-patch writes for the files as they were made.
    void addIntactLines() {
        addLine(lineFor("intro.bik", video));
        addLine(lineFor("readme.txt", readme));
    }

    // Takes the checksum from a scratch copy of bytes, not from the file at path, so the line
    // describes the intended content whatever the patch folder holds. The scratch file stays in
    // the folder but is not listed in control_.
    std::string lineFor(const std::string& path, const std::string& bytes) {
        const std::string scratch = patchFile("scratch");
        writeFile(scratch, bytes);
        const std::optional<FileChecksum> checksum = checksumOfFile(scratch.c_str());
        EXPECT_TRUE(checksum);
        // If no checksum could be made, the test has already failed, and the default value only
        // lets the function return.
        return formatChecksumLine({path, checksum.value_or(FileChecksum{})});
    }
};

TEST_F(PayloadCheck, PassesIntactFilesReadWithTheWindowsKeptAliveWhileTheCheckRuns) {
    addIntactLines();
    EXPECT_TRUE(check());
    EXPECT_TRUE(ui_.dialogs.empty());
    // Four pieces of the video and one of the readme, each followed by a pump,
    // all while the check's label is bold.
    std::vector<std::string> events = {"running 1000"};
    events.insert(events.end(), 5, "pump");
    events.push_back("ended 1000");
    EXPECT_EQ(ui_.events, events);
}

// The video no longer has its intended content, yet without a line there is nothing to compare it
// with. The missing pumps show that no file was read for a checksum.
TEST_F(PayloadCheck, WithoutChecksumLinesChecksAsBefore) {
    writeFile(patchFile("intro.bik"), "cut short");
    EXPECT_TRUE(check());
    EXPECT_EQ(ui_.events, (std::vector<std::string>{"running 1000", "ended 1000"}));
}

// One way to spoil the patch and the dialog expected for it. The damage is a plain function
// pointer, so its lambdas can't capture and work only on the fixture passed in.
struct DamageCase {
    const char* what;
    void (*damage)(PayloadCheck&);
    Dialog dialog;
    std::string shownFile;  // in the patch folder
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// DamageCase; without it a failure would print the struct's raw bytes.
void PrintTo(const DamageCase& c, std::ostream* out) {
    *out << c.what;
}

// Adds the parameter in a class of its own, so the plain TEST_F cases can go on using PayloadCheck
// without one.
class PayloadDamage : public PayloadCheck, public testing::WithParamInterface<DamageCase> {};

TEST_P(PayloadDamage, IsRefusedWithTheFileNamedBeforeAnythingChanges) {
    const DamageCase& c = GetParam();
    addIntactLines();
    // Runs after the intact lines are in place, so they still describe the undamaged files and a
    // line added here comes last.
    c.damage(*this);
    const std::string installedReadme = installed("readme.txt");
    // Stands where the patch would put its own readme; finding the old text afterwards shows that
    // the refusal came before any copy.
    writeFile(installedReadme, "the old readme");
    EXPECT_FALSE(check());
    // The two dialogs show the path in different controls, so the expected fill depends on the
    // dialog.
    const DialogFill fill = c.dialog == Dialog::missingFile
                                ? DialogFill{{CONTROL_MISSING_FILE_PATH, patchFile(c.shownFile)}}
                                : DialogFill{{CONTROL_DAMAGED_FILE_PATH, patchFile(c.shownFile)}};
    EXPECT_EQ(ui_.dialogs, (std::vector<ShownDialog>{{c.dialog, fill}}));
    // A refusal still ends the step it started, so its label doesn't stay marked as running.
    EXPECT_EQ(ui_.events.back(), "ended 1000");
    EXPECT_EQ(readFile(installedReadme), "the old readme");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PayloadDamage,
    testing::Values(DamageCase{"a file cut short",
                               [](PayloadCheck& fixture) {
                                   fixture.writeFile(fixture.patchFile("intro.bik"),
                                                     video.substr(0, video.size() / 2));
                               },
                               Dialog::damagedPatch, "intro.bik"},
                    DamageCase{"a byte changed",
                               [](PayloadCheck& fixture) {
                                   // Flips one bit in the third piece, turning a 'v' into an 'f'.
                                   // The size stays the same, so only a checksum that covers the
                                   // later pieces can tell.
                                   std::string changed = video;
                                   changed[2 * checksumPieceSize + 7] ^= 0x10;
                                   fixture.writeFile(fixture.patchFile("intro.bik"), changed);
                               },
                               Dialog::damagedPatch, "intro.bik"},
                    // The readme's size is checked before the video's checksum is read.
                    DamageCase{"sizes before checksums",
                               [](PayloadCheck& fixture) {
                                   std::string changed = video;
                                   changed[0] = 'w';
                                   fixture.writeFile(fixture.patchFile("intro.bik"), changed);
                                   // The readme now has 15 bytes against the 14 recorded, while
                                   // the video keeps its size and differs only in content.
                                   // Checking file by file would name the video, which comes
                                   // first.
                                   fixture.writeFile(fixture.patchFile("readme.txt"), readme + "!");
                               },
                               Dialog::damagedPatch, "readme.txt"},
                    DamageCase{"a malformed line",
                               [](PayloadCheck& fixture) {
                                   // Four hex digits where the well-formed lines have sixteen. The
                                   // payload is intact, so the control file itself is named as
                                   // damaged.
                                   fixture.addLine("//@tl2-checksum readme.txt 14 xxh3-64:0123");
                               },
                               Dialog::damagedPatch, controlFileName},
                    DamageCase{
                        "a line for a path outside the folder",
                        [](PayloadCheck& fixture) {
                            fixture.addLine(
                                "//@tl2-checksum ..\\readme.txt 14 xxh3-64:0123456789abcdef");
                        },
                        Dialog::damagedPatch, controlFileName},
                    DamageCase{"a file named only by its line and missing",
                               [](PayloadCheck& fixture) {
                                   // This path is in no entry of control_.files, so the lines
                                   // alone are enough to make the check look for a file.
                                   fixture.addLine(
                                       "//@tl2-checksum gone.txt 14 xxh3-64:0123456789abcdef");
                               },
                               Dialog::missingFile, "gone.txt"}),
    [](const testing::TestParamInfo<DamageCase>& param) { return std::to_string(param.index); });

// The file is four bytes longer than recorded. As a pump follows each piece read, a count of zero
// shows that the size alone decided.
TEST_F(PayloadCheck, ASizeThatDiffersIsFoundWithoutReadingTheFile) {
    addIntactLines();
    writeFile(patchFile("intro.bik"), video + "more");
    EXPECT_FALSE(check());
    EXPECT_EQ(ui_.pumps, 0);
}

}  // namespace
}  // namespace tl2::patcher
