/*
 * Holds the test scale factor in a relaxed atomic and applies it to every duration passed to
 * scaled or sleep_for.
 */
#include "common/timing.h"

#include <atomic>
#include <thread>

namespace zris::timing {

namespace {
std::atomic<double> g_scale{1.0};
}

void set_scale_for_testing(double factor) { g_scale.store(factor, std::memory_order_relaxed); }

std::chrono::nanoseconds scaled(std::chrono::nanoseconds duration) {
    double factor = g_scale.load(std::memory_order_relaxed);
    // A factor of 1.0 returns the duration untouched; otherwise 0.01 turns 5 s into 50 ms.
    if (factor == 1.0) return duration;
    return std::chrono::nanoseconds(static_cast<int64_t>(static_cast<double>(duration.count()) * factor));
}

void sleep_for(std::chrono::nanoseconds duration) { std::this_thread::sleep_for(scaled(duration)); }

}  // namespace zris::timing
