// Two threads feed one device with 16 kB frames, both pinned to one processor, one of them at a
// real-time priority that preempts the other whenever it wakes, often while the other holds the
// stream lock. A waiter that spun on the lock would keep the holder off the only processor it may
// use until the kernel's real-time throttling lends it a slice; a waiter that sleeps lets it
// finish at once. Linux only: it needs processor pinning and SCHED_FIFO, and is skipped where
// SCHED_FIFO is not permitted.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "ro_zirazi_dor.h"
#include "test_frames.h"

#if defined(__linux__)
#include <pthread.h>
#include <sched.h>
#endif

namespace zris {
namespace {

#if defined(__linux__)

using namespace std::chrono_literals;

constexpr const char* DEVICE = "realtime-pair";
constexpr int FRAMES_PER_THREAD = 400;

// Each thread's progress, and whether the real-time one got its priority.
struct Race {
    std::mutex mutex;
    std::condition_variable changed;
    int finished = 0;
    bool realtime_ready = false;
    bool realtime_refused = false;
    bool go = false;

    void wait_for_go() {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return go; });
    }
    void mark(bool Race::*flag) {
        {
            std::lock_guard lock(mutex);
            this->*flag = true;
        }
        changed.notify_all();
    }
    void finish() {
        {
            std::lock_guard lock(mutex);
            ++finished;
        }
        changed.notify_all();
    }
};

bool pin_to(int cpu) {
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    return pthread_setaffinity_np(pthread_self(), sizeof set, &set) == 0;
}

int first_allowed_cpu() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 0;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &set)) return cpu;
    }
    return 0;
}

void feed_frames(const std::vector<uint8_t>& frame, bool pause_between) {
    for (int i = 0; i < FRAMES_PER_THREAD; ++i) {
        zris_did_receive_data(DEVICE, frame.data(), frame.size());
        // Sleeping lets the other thread run; waking preempts it, often inside the lock.
        if (pause_between) std::this_thread::sleep_for(100us);
    }
}

TEST(ReceiveLock, RealTimeWaiterBesideAPreemptedHolderFinishesPromptly) {
    // Shared with the threads, which outlive the test body if they hang.
    auto frame = std::make_shared<const std::vector<uint8_t>>(testing::frame_payload(std::vector<uint8_t>(16000, 0x08)));
    auto shared_race = std::make_shared<Race>();
    Race& race = *shared_race;
    const int cpu = first_allowed_cpu();
    std::thread normal([frame, shared_race, cpu] {
        pin_to(cpu);
        shared_race->wait_for_go();
        feed_frames(*frame, false);
        shared_race->finish();
    });
    std::thread realtime([frame, shared_race, cpu] {
        sched_param priority{};
        priority.sched_priority = 1;
        if (!pin_to(cpu) || pthread_setschedparam(pthread_self(), SCHED_FIFO, &priority) != 0) {
            shared_race->mark(&Race::realtime_refused);
            return;
        }
        shared_race->mark(&Race::realtime_ready);
        shared_race->wait_for_go();
        feed_frames(*frame, true);
        shared_race->finish();
    });
    bool refused;
    {
        std::unique_lock lock(race.mutex);
        race.changed.wait(lock, [&] { return race.realtime_ready || race.realtime_refused; });
        refused = race.realtime_refused;
        race.go = true;
    }
    race.changed.notify_all();
    if (refused) {
        normal.join();
        realtime.join();
        GTEST_SKIP() << "SCHED_FIFO is not permitted here";
    }
    // Both finish within about a second; the bound only keeps a regression from hanging the suite.
    bool finished;
    {
        std::unique_lock lock(race.mutex);
        const int expected = 2;
        finished = race.changed.wait_for(lock, 20s, [&] { return race.finished == expected; });
    }
    if (!finished) {
        ADD_FAILURE() << "the two feeders did not finish within 20 s";
        normal.detach();  // still stuck: the process ends with them
        realtime.detach();
        return;
    }
    normal.join();
    realtime.join();
    zris_on_device_disconnected(DEVICE);
}

#else

TEST(ReceiveLock, RealTimeWaiterBesideAPreemptedHolderFinishesPromptly) {
    GTEST_SKIP() << "needs processor pinning and SCHED_FIFO";
}

#endif

}  // namespace
}  // namespace zris
