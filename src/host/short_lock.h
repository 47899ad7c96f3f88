#pragma once
// A mutex for sections that are short and seldom contended, such as appending a notification to a
// stream buffer: taking and releasing it free costs one atomic instruction each, with no library
// call. A contended lock sleeps in the kernel rather than spinning.

#include <atomic>

namespace zris::host {

class ShortLock {
public:
    void lock() {
        int state = FREE;
        if (state_.compare_exchange_strong(state, HELD, std::memory_order_acquire)) return;
        // Contended: mark that someone waits, and sleep until the holder lets go.
        if (state != CONTENDED) state = state_.exchange(CONTENDED, std::memory_order_acquire);
        while (state != FREE) {
            state_.wait(CONTENDED, std::memory_order_relaxed);
            state = state_.exchange(CONTENDED, std::memory_order_acquire);
        }
    }

    void unlock() {
        if (state_.exchange(FREE, std::memory_order_release) == CONTENDED) state_.notify_one();
    }

private:
    static constexpr int FREE = 0;
    static constexpr int HELD = 1;       // held, nobody waiting
    static constexpr int CONTENDED = 2;  // held, and someone may be waiting
    std::atomic<int> state_{FREE};
};

}  // namespace zris::host
