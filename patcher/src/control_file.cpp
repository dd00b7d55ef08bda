#include "control_file.h"

#include <tl2/platform/file.h>

#include <memory>
#include <string>

#include "control_file_parser.h"
#include "dialog_fills.h"
#include "failed_call.h"
#include "native_path.h"

namespace tl2::patcher {
namespace {

using platform::Access;
using platform::Disposition;
using platform::File;
using platform::Share;

// The full path of patch.dat in the current directory; empty when the
// directory is unknown or the path would not fit a path field.
std::string controlFilePath() {
    char directory[maxPathLength + 1];
    if (!platform::currentDirectory(directory, sizeof directory)) return {};
    std::string path = directory;
    if (!path.empty() && path.back() != pathSeparator) path += pathSeparator;
    path += controlFileName;
    return path.size() <= maxPathLength ? path : std::string();
}

enum class ReadOutcome { notOpened, invalid, valid };

// True when the whole file was read and the patcher accepts it.
bool readAndParse(File& file, PatchControl& control) {
    std::uint64_t size = 0;
    if (!file.size(&size) || size >= controlFileBufferSize) return false;
    std::string text(size, '\0');
    std::uint32_t got = 0;
    if (!file.readAt(0, text.data(), static_cast<std::uint32_t>(size), &got) || got != size) {
        return false;
    }
    return acceptControlFile(text, control);
}

// The file is closed again before the user hears of the outcome.
ReadOutcome readControlFile(const std::string& path, PatchControl& control) {
    std::unique_ptr<File> file;
    const bool opened = succeeds([&] {
        file = File::open(path.c_str(), Access::read, Share::read, Disposition::openExisting);
        return file != nullptr;
    });
    if (!opened) return ReadOutcome::notOpened;
    return succeeds([&] { return readAndParse(*file, control); }) ? ReadOutcome::valid
                                                                  : ReadOutcome::invalid;
}

}  // namespace

bool loadControlFile(Ui& ui, PatchControl& control) {
    std::string path;
    if (!succeeds([&] {
            path = controlFilePath();
            return !path.empty();
        })) {
        ui.showDialog(Dialog::missingFile, fillMissingFileText(controlFileName));
        return false;
    }
    const ReadOutcome outcome = readControlFile(path, control);
    if (outcome == ReadOutcome::notOpened) {
        ui.showDialog(Dialog::missingFile, fillMissingFileText(path));
        return false;
    }
    const bool valid = outcome == ReadOutcome::valid;
    if (!control.title.empty()) ui.setCaption(control.title);
    if (!valid) {
        ui.showDialog(Dialog::corruptControlFile);
        return false;
    }
    return true;
}

}  // namespace tl2::patcher
