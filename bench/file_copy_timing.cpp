// The patcher's copy of a plain file, timed against the system's own copy:
//
//   file_copy_timing [--rounds N] SOURCE DESTINATION
//
// takes turns, after one warm-up round, between the system's copy
// (CopyFileA on Windows, std::filesystem::copy_file elsewhere, which copies
// in the kernel as cp does) and copyFileWithProgress with a user interface
// that shows nothing, so that what is timed is the copy in its chunks of
// 64 KiB and the calls around each chunk. The destination is deleted before
// every copy. Prints the medians and their ratio; exits 1 when a copy fails.
#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

#include <tl2/platform/file.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <vector>

#include "file_copy.h"
#include "ui.h"

namespace {

using tl2::patcher::Dialog;
using tl2::patcher::DialogFill;
using tl2::patcher::ProgressWindow;
using tl2::patcher::StepLabel;

class HiddenWindow final : public ProgressWindow {
public:
    void setTexts(std::string_view, std::string_view) override {}
    void setRange(std::uint16_t) override {}
    void setPosition(std::uint16_t) override {}
    void setStep(std::uint16_t) override {}
    void stepIt() override {}
    void show() override {}
    bool isShown() override { return true; }
    void destroy() override {}
};

class HiddenUi final : public tl2::patcher::Ui {
public:
    void showDialog(Dialog, const DialogFill&) override {}
    void setCaption(std::string_view) override {}
    void markStepRunning(StepLabel) override {}
    void markStepEnded(StepLabel) override {}
    void pause(std::chrono::milliseconds) override {}
    std::unique_ptr<ProgressWindow> openProgressWindow() override {
        return std::make_unique<HiddenWindow>();
    }
    void pumpMessages() override {}
};

bool systemCopy(const char* source, const char* destination) {
#ifdef _WIN32
    return CopyFileA(source, destination, FALSE) != 0;
#else
    std::error_code error;
    return std::filesystem::copy_file(source, destination, error);
#endif
}

bool patcherCopy(const char* source, const char* destination) {
    HiddenUi ui;
    return tl2::patcher::copyFileWithProgress(ui, source, destination) ==
           tl2::patcher::CopyResult::copied;
}

// Seconds that copy took into a destination deleted first, or a negative
// value when it failed.
double timed(bool (*copy)(const char*, const char*), const char* source,
             const char* destination) {
    tl2::platform::deleteFile(destination);
    const auto start = std::chrono::steady_clock::now();
    if (!copy(source, destination)) return -1;
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 5;
    if (argc == 5 && std::strcmp(argv[1], "--rounds") == 0) {
        rounds = std::max(1, std::atoi(argv[2]));
        argv += 2;
        argc -= 2;
    }
    if (argc != 3) {
        std::fprintf(stderr, "usage: file_copy_timing [--rounds N] SOURCE DESTINATION\n");
        return 2;
    }
    std::vector<double> system;
    std::vector<double> patcher;
    for (int round = 0; round <= rounds; ++round) {
        const double systemTime = timed(systemCopy, argv[1], argv[2]);
        const double patcherTime = timed(patcherCopy, argv[1], argv[2]);
        if (systemTime < 0 || patcherTime < 0) {
            std::fprintf(stderr, "file_copy_timing: a copy failed\n");
            return 1;
        }
        if (round == 0) continue;  // the warm-up
        system.push_back(systemTime);
        patcher.push_back(patcherTime);
    }
    const double systemMedian = median(system);
    const double patcherMedian = median(patcher);
    std::printf("system copy %.3f s, patcher copy %.3f s (medians of %d rounds): %.2f x\n",
                systemMedian, patcherMedian, rounds, patcherMedian / systemMedian);
    return 0;
}
