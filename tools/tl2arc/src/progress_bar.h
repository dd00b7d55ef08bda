// A one-line progress bar on the console's error stream, drawn only when that
// stream is a terminal and redrawn only when what it shows changes.
#pragma once

#include <cstdint>
#include <string>

#include "console.h"

namespace tl2arc {

class ProgressBar {
public:
    ProgressBar(const Console& console, std::string label);
    // Ends the line the bar stands on.
    ~ProgressBar();
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    void show(std::uint64_t done, std::uint64_t total);

private:
    static constexpr int width = 30;

    const Console& console_;
    std::string label_;
    int shownPercent_ = -1;
};

}  // namespace tl2arc
