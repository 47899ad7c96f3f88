#pragma once
// A progress line on standard error, drawn only when standard error is a terminal, so logs and
// pipes never see it.

#include <chrono>
#include <cstdint>
#include <optional>

namespace zris::capture {

class ProgressBar {
public:
    // `total` is the input's size when known; without it the bar shows bytes read.
    explicit ProgressBar(std::optional<uint64_t> total);
    ~ProgressBar() { finish(); }

    void update(uint64_t bytes_read);
    // Clears the line.
    void finish();

private:
    bool enabled_;
    std::optional<uint64_t> total_;
    std::chrono::steady_clock::time_point last_draw_{};
    bool drawn_ = false;
};

}  // namespace zris::capture
