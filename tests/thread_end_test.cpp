// Through every public entry on whose threads a host callback or a cancellation point runs, a thread
// may end inside the kit: a callback calls pthread_exit, or cancels its thread, which then ends at
// the kit's next cancellation point (a log line on the console, a sleep or a wait). Each such thread
// ends, the process carries on, and the kit still works for the next caller: the receive lock is
// free, another thread's receive for the same device goes through, and a new update or stream for
// the same id runs.

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/timing.h"
#include "ro_zirazi_dor.h"
#include "test_frames.h"

namespace zris {
namespace {

using namespace std::chrono_literals;

enum class Ending { Exit, Cancel };

// What the callbacks have seen, per device id.
struct Seen {
    std::mutex mutex;
    std::condition_variable changed;
    std::map<std::string, int> events;
    std::map<std::string, int> samples;
    std::map<std::string, std::vector<int32_t>> states;
    int ended_threads = 0;
    std::string armed_device;  // its next trigger ends its thread, once

    template <class Change>
    void record(Change change) {
        {
            std::lock_guard lock(mutex);
            change(*this);
        }
        changed.notify_all();
    }

    template <class Ready>
    bool wait_until(Ready ready) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 10s, [&] { return ready(*this); });
    }
};
Seen& g_seen = *new Seen;  // never destroyed: detached threads report into it

bool saw_state(Seen& seen, const std::string& device_id, int32_t state) {
    for (int32_t seen_state : seen.states[device_id])
        if (seen_state == state) return true;
    return false;
}

// A thread-local destructor runs only once the whole stack has unwound, when the thread really ends.
struct ReportsItsEnd {
    ~ReportsItsEnd() { g_seen.record([](Seen& seen) { ++seen.ended_threads; }); }
};

// The row being run: how its thread ends, and which callback ends it.
std::atomic<Ending> g_ending{Ending::Exit};
std::atomic<int32_t> g_trigger_state{-1};     // the progress state that triggers
std::atomic<bool> g_abort_on_write{false};    // the insole aborts the update at its first command

// Only the row's own device triggers: a generator of an earlier row may deliver one more sample.
void end_this_thread_if_armed(const char* device_id) {
    bool armed = false;
    g_seen.record([&](Seen& seen) {
        armed = seen.armed_device == device_id;
        if (armed) seen.armed_device.clear();
    });
    if (!armed) return;
    thread_local ReportsItsEnd marker;
    (void)&marker;
    if (g_ending.load() == Ending::Exit) pthread_exit(nullptr);
    pthread_cancel(pthread_self());  // deferred: the thread ends at the kit's next cancellation point
}

void on_event(const char* device_id, const DeviceEventSample*) {
    g_seen.record([&](Seen& seen) { ++seen.events[device_id]; });
    end_this_thread_if_armed(device_id);
}

void on_pressure(const char* device_id, const PressureSample*) {
    g_seen.record([&](Seen& seen) { ++seen.samples[device_id]; });
    end_this_thread_if_armed(device_id);
}

void on_progress(const char* device_id, const DfuProgress* progress) {
    g_seen.record([&](Seen& seen) { seen.states[device_id].push_back(progress->state); });
    if (progress->state == g_trigger_state.load()) end_this_thread_if_armed(device_id);
}

void on_ble_write(const char* device_id, const uint8_t*, size_t) {
    if (g_abort_on_write.load()) zris_abort_dfu(device_id);
}

std::vector<uint8_t> event_frame() {
    InsoleResp message;
    message.device_event = DeviceEvent{1234, DeviceEventType::EVENT_WEAR_ON};
    return testing::frame_of(message);
}

// A frame whose payload is no InsoleResp: the kit logs an error line for it, on the console.
std::vector<uint8_t> undecodable_frame() { return testing::frame_payload(std::vector<uint8_t>{0xFF}); }

const uint8_t IMAGE[1000] = {};

void start_update(const std::string& device_id) {
    ASSERT_EQ(zris_start_dfu(device_id.c_str(), IMAGE, sizeof IMAGE), ZRIS_OK);
}

// Feeds one notification on a new thread of the host's; it is not joined, so a receive lock left
// held fails the wait instead of hanging the test.
void receive_on_host_thread(const std::string& device_id, std::vector<uint8_t> notification) {
    std::thread([=] { zris_did_receive_data(device_id.c_str(), notification.data(), notification.size()); }).detach();
}

void expect_receive_goes_through(const std::string& device_id) {
    int before = 0;
    g_seen.record([&](Seen& seen) { before = seen.events[device_id]; });
    receive_on_host_thread(device_id, event_frame());
    EXPECT_TRUE(g_seen.wait_until([&](Seen& seen) { return seen.events[device_id] > before; }))
        << "another thread's receive for " << device_id;
}

void expect_new_update_ends_aborted(const std::string& device_id) {
    g_abort_on_write = true;
    start_update(device_id);
    EXPECT_TRUE(g_seen.wait_until([&](Seen& seen) { return saw_state(seen, device_id, ZRIS_DFU_ABORTED); }))
        << "a new update for " << device_id;
}

// One public entry: how a thread gets to the callback that ends it, and what the next caller does.
struct Entry {
    const char* name;
    const char* device;  // the row's device id, before the way its thread ends
    void (*drive)(const std::string& device_id);
    void (*carry_on)(const std::string& device_id);
    bool cancelled_in_a_sleep = false;
};

const Entry ENTRIES[] = {
    {"zris_did_receive_data on a host thread", "receive",
     [](const std::string& device_id) {
         // The device-event callback ends the thread; a cancelled one ends at the error line that
         // the next frame of the same notification brings.
         receive_on_host_thread(device_id, testing::joined({event_frame(), undecodable_frame()}));
     },
     [](const std::string& device_id) { expect_receive_goes_through(device_id); }},
    {"zris_start_dfu, on its update thread", "update",
     [](const std::string& device_id) {
         // The report of the insole's abort ends the thread; a cancelled one ends at the line that
         // the update logs as it finishes.
         g_trigger_state = ZRIS_DFU_ABORTED;
         g_abort_on_write = true;
         start_update(device_id);
     },
     [](const std::string& device_id) {
         expect_receive_goes_through(device_id);
         expect_new_update_ends_aborted(device_id);
     }},
    {"zris_start_mock_dfu, on the update thread it answers", "mock-update",
     [](const std::string& device_id) {
         // The first chunk's report ends the thread; a cancelled one ends waiting for the answer.
         g_trigger_state = ZRIS_DFU_UPLOADING;
         ASSERT_EQ(zris_start_mock_dfu(device_id.c_str()), ZRIS_OK);
         start_update(device_id);
     },
     [](const std::string& device_id) {
         expect_receive_goes_through(device_id);
         g_seen.record([&](Seen& seen) { seen.states[device_id].clear(); });
         ASSERT_EQ(zris_start_mock_dfu(device_id.c_str()), ZRIS_OK);
         start_update(device_id);
         EXPECT_TRUE(g_seen.wait_until([&](Seen& seen) { return saw_state(seen, device_id, ZRIS_DFU_UPLOADING); }))
             << "the simulator answers a new update for " << device_id;
         zris_abort_dfu(device_id.c_str());
     }},
    {"zris_start_mock_stream, on its generator thread", "mock-stream",
     [](const std::string& device_id) {
         // A sample's pressure callback ends the thread; a cancelled one ends in the sleep that
         // follows the sample.
         zris_start_mock_stream(device_id.c_str());
     },
     [](const std::string& device_id) {
         expect_receive_goes_through(device_id);
         int before = 0;
         g_seen.record([&](Seen& seen) { before = seen.samples[device_id]; });
         zris_start_mock_stream(device_id.c_str());
         EXPECT_TRUE(g_seen.wait_until([&](Seen& seen) { return seen.samples[device_id] >= before + 3; }))
             << "a restarted stream for " << device_id;
         zris_stop_mock_stream();
     },
     true},
};

// ThreadSanitizer's own pthread_exit and sleep leave a thread's stack without closing their frames,
// and it stops following the locks that the unwinding then takes: it reports the kit's locked
// registries as raced. The normal and AddressSanitizer builds run these rows.
bool thread_sanitizer_follows(Ending ending, const Entry& entry) {
#if defined(__SANITIZE_THREAD__)
    return ending == Ending::Cancel && !entry.cancelled_in_a_sleep;
#else
    (void)ending, (void)entry;
    return true;
#endif
}

TEST(ThreadEnd, EveryEntryLetsItsThreadEndAndTheKitCarriesOn) {
#ifndef __GLIBC__
    // winpthreads and macOS end a thread without unwinding its C++ frames, so there is no
    // unwinding for the kit to let through.
    GTEST_SKIP() << "pthread_exit and cancellation unwind C++ frames only with glibc";
#endif
    // Every log line is a write to stdout, a cancellation point.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    zris_initialize_logging(3);
    timing::set_scale_for_testing(0.1);
    zris_set_device_event_callback(on_event);
    zris_set_pressure_callback(on_pressure);
    zris_set_dfu_progress_callback(on_progress);
    zris_set_ble_write_callback(on_ble_write);

    for (Ending ending : {Ending::Exit, Ending::Cancel}) {
        for (const Entry& entry : ENTRIES) {
            if (!thread_sanitizer_follows(ending, entry)) continue;
            const char* way = ending == Ending::Exit ? "pthread_exit in a callback" : "cancelled";
            SCOPED_TRACE(std::string(entry.name) + ", " + way);
            std::string device_id = std::string(entry.device) + (ending == Ending::Exit ? "/exit" : "/cancel");
            g_ending = ending;
            g_trigger_state = -1;
            g_abort_on_write = false;
            int ended = 0;
            g_seen.record([&](Seen& seen) {
                ended = seen.ended_threads;
                seen.armed_device = device_id;
            });
            entry.drive(device_id);
            ASSERT_TRUE(g_seen.wait_until([&](Seen& seen) { return seen.ended_threads > ended; }));
            entry.carry_on(device_id);
        }
    }
    zris_set_device_event_callback(nullptr);
    zris_set_pressure_callback(nullptr);
    zris_set_dfu_progress_callback(nullptr);
    zris_set_ble_write_callback(nullptr);
}

}  // namespace
}  // namespace zris
