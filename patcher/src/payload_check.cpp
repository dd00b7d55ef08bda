/*
 * Turns the control file's checksum comments into a list of absolute paths with the size and XXH3
 * value each file should have, then goes through that list twice, first for sizes and then for
 * contents. The whole list is built before a payload file is opened, so one bad line refuses the
 * patch whatever state the files are in. The first failure shows its dialog and ends the check, so
 * the user sees at most one.
 */
#include "payload_check.h"

#include <tl2/platform/file.h>

#include <memory>
#include <optional>
#include <vector>

#include "absolute_path.h"
#include "checksum_line.h"
#include "control_file.h"
#include "dialog_fills.h"

namespace tl2::patcher {
namespace {

struct ExpectedFile {
    std::string path;  // absolute
    FileChecksum checksum;
};

// Nothing when a line is malformed or names a path that cannot be had.
std::optional<std::vector<ExpectedFile>> expectedFiles(const PatchControl& control,
                                                       const std::string& patchFolder) {
    std::vector<ExpectedFile> files;
    for (const ChecksumComment& comment : control.checksumComments) {
        const std::optional<ChecksumLine> line = parseChecksumLine(comment.text);
        // One unusable line discards the entries gathered so far; a shorter list would let the
        // unlisted file pass unchecked.
        if (!line) return std::nullopt;
        std::optional<std::string> path = absolutePathInside(patchFolder, line->path);
        if (!path) return std::nullopt;
        files.push_back({std::move(*path), line->expected});
    }
    return files;
}

std::unique_ptr<platform::File> openPayload(const std::string& path) {
    namespace p = platform;
    return p::File::open(path.c_str(), p::Access::read, p::Share::read,
                         p::Disposition::openExisting, nullptr, p::AccessPattern::sequential);
}

// The failure methods show their dialog and return false, so a check can report and refuse in one
// return statement.
class PayloadChecker {
public:
    explicit PayloadChecker(Ui& ui) : ui_(ui) {}

    bool sizeMatches(const ExpectedFile& expected) {
        const std::unique_ptr<platform::File> file = openPayload(expected.path);
        if (!file) return missing(expected.path);
        std::uint64_t size = 0;
        // damaged() runs only when the left side is false: with 1000 bytes recorded, a file of 999
        // shows the dialog, and so does a size that cannot be read.
        return (file->size(&size) && size == expected.checksum.size) || damaged(expected.path);
    }

    bool checksumMatches(const ExpectedFile& expected) {
        const std::unique_ptr<platform::File> file = openPayload(expected.path);
        if (!file) return missing(expected.path);
        const std::optional<std::uint64_t> xxh3 =
            checksumOfBytes(*file, expected.checksum.size, [this] { ui_.pumpMessages(); });
        // An empty result counts as damage, just as a differing checksum does.
        return (xxh3 && *xxh3 == expected.checksum.xxh3) || damaged(expected.path);
    }

    bool damaged(const std::string& path) {
        ui_.showDialog(Dialog::damagedPatch, fillDamagedFileText(path));
        return false;
    }

private:
    bool missing(const std::string& path) {
        ui_.showDialog(Dialog::missingFile, fillMissingFileText(path));
        return false;
    }

    Ui& ui_;
};

}  // namespace

bool checkPayloadChecksums(Ui& ui, const PatchControl& control, const std::string& patchFolder) {
    if (control.checksumComments.empty()) return true;
    PayloadChecker checker(ui);
    const std::optional<std::vector<ExpectedFile>> files = expectedFiles(control, patchFolder);
    // Plain joining works because patchFolder ends in its separator.
    if (!files) return checker.damaged(patchFolder + controlFileName);
    for (const ExpectedFile& file : *files) {
        if (!checker.sizeMatches(file)) return false;
    }
    for (const ExpectedFile& file : *files) {
        if (!checker.checksumMatches(file)) return false;
    }
    return true;
}

}  // namespace tl2::patcher
