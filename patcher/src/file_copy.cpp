#include "file_copy.h"

#include <tl2/platform/file.h>
#include <tl2/platform/system.h>

#include <memory>

namespace tl2::patcher {
namespace {

using platform::Access;
using platform::AccessPattern;
using platform::Disposition;
using platform::File;
using platform::Share;

class FileCopy {
public:
    FileCopy(Ui& ui, ProgressWindow& progress, File& source, File& destination)
        : ui_(ui), progress_(progress), source_(source), destination_(destination) {}

    // Copies size bytes; false when a read or write failed or the source's
    // length was not size. *cancelled tells whether the user stopped it.
    bool run(std::uint64_t size, bool* cancelled) {
        const platform::PageBuffer buffer(copyChunkSize);
        if (!buffer) return false;
        std::uint64_t copied = 0;
        while (true) {
            std::uint64_t got = 0;
            if (!destination_.copyFrom(source_, copied, copied, copyChunkSize, buffer.bytes(),
                                       &got)) {
                return false;
            }
            if (got == 0) break;
            copied += got;
            progress_.stepIt();
            ui_.pumpMessages();
            // A confirmed cancel hides the window; no further chunk is read.
            *cancelled = !progress_.isShown();
            if (*cancelled) return true;
        }
        return copied == size;
    }

private:
    Ui& ui_;
    ProgressWindow& progress_;
    File& source_;
    File& destination_;
};

void showBar(ProgressWindow& progress, std::uint64_t size) {
    progress.setRange(copyProgressRange(size));
    progress.setPosition(0);
    progress.setStep(1);
}

// Closes both files (the destination's close may report a late write error)
// and deletes the destination unless the copy is complete.
CopyResult finish(CopyResult result, File& source, std::unique_ptr<File> destination,
                  const char* destinationPath) {
    source.close();
    if (!destination->close() && result == CopyResult::copied) result = CopyResult::notWritten;
    if (result != CopyResult::copied) platform::deleteFile(destinationPath);
    return result;
}

}  // namespace

std::uint16_t copyProgressRange(std::uint64_t size) {
    return static_cast<std::uint16_t>(size / copyChunkSize + 1);
}

CopyResult copyFileWithProgress(Ui& ui, const char* source, const char* destination) {
    const std::unique_ptr<ProgressWindow> progress = ui.openProgressWindow();
    progress->show();
    progress->setTexts(source, destination);

    const auto input = File::open(source, Access::read, Share::read, Disposition::openExisting,
                                  nullptr, AccessPattern::sequential);
    std::uint64_t size = 0;
    if (!input || !input->size(&size)) return CopyResult::sourceNotOpened;
    auto output = File::open(destination, Access::write, Share::none, Disposition::createAlways,
                             nullptr, AccessPattern::sequential);
    if (!output) return CopyResult::destinationNotCreated;
    // The whole size is taken before any data goes over, so that a full disk
    // shows before the copy starts.
    if (!output->allocate(size)) {
        return finish(CopyResult::notWritten, *input, std::move(output), destination);
    }

    showBar(*progress, size);
    bool cancelled = false;
    const bool complete = FileCopy(ui, *progress, *input, *output).run(size, &cancelled);
    const CopyResult result = !complete   ? CopyResult::notWritten
                              : cancelled ? CopyResult::cancelled
                                          : CopyResult::copied;
    const CopyResult outcome = finish(result, *input, std::move(output), destination);
    if (outcome == CopyResult::copied) progress->destroy();
    return outcome;
}

}  // namespace tl2::patcher
