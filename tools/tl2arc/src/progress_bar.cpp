/*
 * Redraws one line in place by starting it with a carriage return, and only when the whole
 * percentage changes.
 */
#include "progress_bar.h"

#include <fmt/format.h>

#include <utility>

namespace tl2arc {

ProgressBar::ProgressBar(const Console& console, std::string label)
    : console_(console), label_(std::move(label)) {}

ProgressBar::~ProgressBar() {
    // Still -1 if nothing was drawn, and then no stray newline is written.
    if (shownPercent_ >= 0) console_.err << '\n' << std::flush;
}

void ProgressBar::show(std::uint64_t done, std::uint64_t total) {
    if (!console_.errIsTerminal || console_.quiet()) return;
    const int percent = total == 0 ? 100 : static_cast<int>(done * 100 / total);
    if (percent == shownPercent_) return;
    shownPercent_ = percent;
    // Rounds down: 50% fills 15 of 30 cells, 99% fills 29.
    const int filled = percent * width / 100;
    console_.err << fmt::format("\r{} [{:#<{}}{:<{}}] {:3}%", label_, "", filled, "",
                                width - filled, percent)
                 << std::flush;
}

}  // namespace tl2arc
