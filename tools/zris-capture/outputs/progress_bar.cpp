/*
 * Redraws one line on standard error in place with a carriage return, at most every REDRAW_EVERY.
 * The line is a 40-cell bar with a percentage when the total is known, and megabytes read
 * otherwise; finish blanks it.
 */
#include "outputs/progress_bar.h"

#include <unistd.h>

#include <cstdio>

namespace zris::capture {

namespace {
constexpr int BAR_WIDTH = 40;
constexpr auto REDRAW_EVERY = std::chrono::milliseconds(100);
}  // namespace

ProgressBar::ProgressBar(std::optional<uint64_t> total) : enabled_(isatty(STDERR_FILENO) == 1), total_(total) {}

void ProgressBar::update(uint64_t bytes_read) {
    if (!enabled_) return;
    auto now = std::chrono::steady_clock::now();
    if (drawn_ && now - last_draw_ < REDRAW_EVERY) return;
    last_draw_ = now;
    drawn_ = true;
    double megabytes = static_cast<double>(bytes_read) / 1e6;
    if (total_ && *total_ > 0) {
        double fraction = static_cast<double>(bytes_read) / static_cast<double>(*total_);
        if (fraction > 1) fraction = 1;
        // 30 MB read of 120 MB gives a fraction of 0.25: 10 of the 40 cells are filled and the
        // line shows 25%.
        int filled = static_cast<int>(fraction * BAR_WIDTH);
        char bar[BAR_WIDTH + 1];
        for (int i = 0; i < BAR_WIDTH; ++i) bar[i] = i < filled ? '#' : '.';
        bar[BAR_WIDTH] = 0;
        std::fprintf(stderr, "\r[%s] %3d%%  %.1f MB", bar, static_cast<int>(fraction * 100), megabytes);
    } else {
        std::fprintf(stderr, "\r%.1f MB read", megabytes);
    }
    std::fflush(stderr);
}

void ProgressBar::finish() {
    if (!enabled_ || !drawn_) return;
    // Overwrites the line with BAR_WIDTH + 24 spaces and returns to its start; clearing drawn_
    // makes the destructor's call do nothing.
    std::fprintf(stderr, "\r%*s\r", BAR_WIDTH + 24, "");
    std::fflush(stderr);
    drawn_ = false;
}

}  // namespace zris::capture
