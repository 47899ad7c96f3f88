#pragma once
// A lock for sections that are short, such as appending a notification to a stream buffer or
// updating a sequence number. Taken free, it costs one compare-exchange and released one exchange,
// inline with no library call. A thread that finds it taken spins briefly, since the holder is
// usually about to release it, then sleeps until the holder wakes it: a waiter never burns its
// processor while a preempted holder waits for that processor (a real-time waiter pinned beside
// its holder would otherwise starve it).

#include <atomic>
#include <cstdint>

namespace zris::host {

class ShortLock {
public:
    void lock() {
        uint32_t expected = FREE;
        if (state_.compare_exchange_strong(expected, HELD, std::memory_order_acquire, std::memory_order_relaxed)) return;
        lock_contended();
    }

    void unlock() {
        if (state_.exchange(FREE, std::memory_order_release) == HELD_WITH_SLEEPERS) state_.notify_one();
    }

private:
    // A section is a copy of at most a few hundred bytes; more spinning than this means the holder
    // is not running.
    static constexpr int SPINS_BEFORE_SLEEP = 100;

    [[gnu::noinline]] void lock_contended() {
        for (int spin = 0; spin < SPINS_BEFORE_SLEEP; ++spin) {
            uint32_t expected = FREE;
            if (state_.load(std::memory_order_relaxed) == FREE &&
                state_.compare_exchange_weak(expected, HELD, std::memory_order_acquire, std::memory_order_relaxed)) {
                return;
            }
        }
        // Marked as having sleepers from here on, so that its release wakes one. Taking it in this
        // state keeps the mark: another sleeper may still be waiting.
        while (state_.exchange(HELD_WITH_SLEEPERS, std::memory_order_acquire) != FREE) {
            state_.wait(HELD_WITH_SLEEPERS, std::memory_order_relaxed);
        }
    }

    static constexpr uint32_t FREE = 0;
    static constexpr uint32_t HELD = 1;
    static constexpr uint32_t HELD_WITH_SLEEPERS = 2;
    std::atomic<uint32_t> state_{FREE};
};

}  // namespace zris::host
