#pragma once
// A lock for sections that are short, such as appending a notification to a stream buffer or
// updating a sequence number: taking it free costs one atomic exchange and releasing it one plain
// store, with no library call. A thread that finds it taken yields its processor until it is
// free, so a holder that was preempted gets to run.

#include <atomic>
#include <thread>

namespace zris::host {

class ShortLock {
public:
    void lock() {
        while (held_.exchange(true, std::memory_order_acquire)) {
            while (held_.load(std::memory_order_relaxed)) std::this_thread::yield();
        }
    }

    void unlock() { held_.store(false, std::memory_order_release); }

private:
    std::atomic<bool> held_{false};
};

}  // namespace zris::host
