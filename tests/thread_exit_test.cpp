// The kit's own threads may be ended from outside their code: a host callback that calls
// pthread_exit, or a cancellation (an interpreter shutting down does both to threads it owns).
// Either unwinds the thread's stack, and the process must carry on: no handler may swallow the
// unwinding, and nothing on the way may be noexcept.

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

#include "common/logging.h"
#include "common/timing.h"
#include "host/mock_stream.h"
#include "ro_zirazi_dor.h"

namespace zris {
namespace {

using namespace std::chrono_literals;

// Threads that have finished unwinding: a thread-local destructor runs only after the whole stack
// was unwound, when the thread really ends.
struct EndedThreads {
    std::mutex mutex;
    std::condition_variable changed;
    int count = 0;

    bool wait_for(int wanted) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 10s, [&] { return count >= wanted; });
    }
};
EndedThreads& g_ended = *new EndedThreads;  // never destroyed: detached threads report into it

struct ReportsItsEnd {
    ~ReportsItsEnd() {
        {
            std::lock_guard lock(g_ended.mutex);
            ++g_ended.count;
        }
        g_ended.changed.notify_all();
    }
};

// Marks the calling thread so that its end is reported.
void report_end_of_this_thread() {
    thread_local ReportsItsEnd marker;
    (void)&marker;
}

[[noreturn]] void end_this_thread() {
    report_end_of_this_thread();
    pthread_exit(nullptr);
}

int ended_so_far() {
    std::lock_guard lock(g_ended.mutex);
    return g_ended.count;
}

class ThreadExit : public ::testing::Test {
protected:
    void SetUp() override {
#ifndef __GLIBC__
        // winpthreads and macOS end a thread without unwinding its C++ frames, so there is no
        // unwinding for a handler to swallow.
        GTEST_SKIP() << "pthread_exit and cancellation unwind C++ frames only with glibc";
#endif
        timing::set_scale_for_testing(0.01);
    }
    void TearDown() override {
        zris_set_dfu_progress_callback(nullptr);
        zris_set_ble_write_callback(nullptr);
        zris_set_pressure_callback(nullptr);
    }
};

TEST_F(ThreadExit, CallbacksEndTheUpdateThreadAndTheMockStreamThread) {
    struct Case {
        const char* thread;
        void (*start)();
    };
    static const uint8_t image[100] = {};
    const Case cases[] = {
        {"update thread, progress callback",
         [] {
             zris_set_dfu_progress_callback([](const char*, const DfuProgress*) { end_this_thread(); });
             zris_start_dfu("exit-progress", image, sizeof image);
         }},
        {"update thread, BLE write callback",
         [] {
             zris_set_ble_write_callback([](const char*, const uint8_t*, size_t) { end_this_thread(); });
             zris_start_dfu("exit-write", image, sizeof image);
         }},
        {"mock stream thread, pressure callback",
         [] {
             zris_set_pressure_callback([](const char*, const PressureSample*) { end_this_thread(); });
             zris_start_mock_stream("exit-stream");
         }},
    };
    for (const Case& c : cases) {
        int ended = ended_so_far();
        c.start();
        EXPECT_TRUE(g_ended.wait_for(ended + 1)) << c.thread;
        TearDown();
    }
    zris_stop_mock_stream();
    // The ended generator was counted out like one that returned.
    for (int tick = 0; tick < 1000 && host::running_mock_generators() != 0; ++tick) timing::sleep_for(1s);
    EXPECT_EQ(host::running_mock_generators(), 0u);
}

// Learns the threads of the kit from their first log line, and marks them so their end is reported.
class ThreadWatcher final : public logging::Logger {
public:
    void write(const logging::Record& record) override {
        for (Announced& announced : announced_) {
            if (record.message.substr(0, announced.line.size()) != announced.line) continue;
            report_end_of_this_thread();
            {
                std::lock_guard lock(mutex_);
                announced.thread = pthread_self();
                ++announced.count;
            }
            changed_.notify_all();
        }
    }

    // How many threads announced themselves with a line beginning with `line` so far.
    int count(const std::string& line) {
        std::lock_guard lock(mutex_);
        return watched(line).count;
    }

    // Waits for the next such thread after `count_before` of them.
    pthread_t wait_for(const std::string& line, int count_before) {
        std::unique_lock lock(mutex_);
        Announced& announced = watched(line);
        changed_.wait(lock, [&] { return announced.count > count_before; });
        return announced.thread;
    }

private:
    struct Announced {
        std::string line;
        pthread_t thread{};
        int count = 0;
    };

    Announced& watched(const std::string& line) {
        return announced_[0].line == line ? announced_[0] : announced_[1];
    }

    Announced announced_[2] = {{"DFU thread started"}, {"Mock DFU thread started"}};
    std::mutex mutex_;
    std::condition_variable changed_;
};

TEST_F(ThreadExit, CancelledUpdateAndMockUpdateThreadsEnd) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // A thread cancelled inside a sleep unwinds from a signal handler, which the sanitizers'
    // runtimes misread (AddressSanitizer reports an overflow in its own sigaltstack interceptor,
    // ThreadSanitizer loses the thread's mutexes); the normal build runs this.
    GTEST_SKIP() << "cancellation inside a sleep upsets the sanitizer's runtime";
#endif
    static ThreadWatcher* watcher = new ThreadWatcher;  // never destroyed: the logger of the process
    ASSERT_TRUE(logging::install(*watcher));
    logging::set_threshold(logging::Level::Info);
    // Both threads sleep before they do anything: time to cancel them.
    timing::set_scale_for_testing(1.0);
    zris_set_ble_write_callback([](const char*, const uint8_t*, size_t) {});
    struct Case {
        const char* thread;
        const char* announcement;
        void (*start)();
    };
    static const uint8_t image[100] = {};
    const Case cases[] = {
        {"update thread", "DFU thread started", [] { zris_start_dfu("cancelled-update", image, sizeof image); }},
        {"mock update thread", "Mock DFU thread started", [] { zris_start_mock_dfu("cancelled-mock"); }},
    };
    for (const Case& c : cases) {
        int ended = ended_so_far();
        int announced = watcher->count(c.announcement);
        c.start();
        ASSERT_EQ(pthread_cancel(watcher->wait_for(c.announcement, announced)), 0) << c.thread;
        EXPECT_TRUE(g_ended.wait_for(ended + 1)) << c.thread;
    }
    logging::set_threshold(logging::Level::Off);
}

}  // namespace
}  // namespace zris
