// Several threads feed different devices while a mock stream runs and another thread keeps
// replacing callbacks and connecting another device: every frame arrives exactly once and in order (and ThreadSanitizer, in that
// build, reports nothing).

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "host/mock_stream.h"
#include "common/timing.h"
#include "ro_zirazi_dor.h"
#include "test_frames.h"

namespace zris {
namespace {

using namespace std::chrono_literals;

constexpr uint32_t FRAMES_PER_DEVICE = 1500;
constexpr int FEEDERS = 3;
const std::string MOCK_ID = "mock-concurrent";

// Maps each device id to the sequence numbers its pressure samples delivered, in arrival order;
// seen_mutex guards it, and seen_changed wakes the test's wait on the mock count.
std::mutex seen_mutex;
std::condition_variable seen_changed;
std::map<std::string, std::vector<uint32_t>> seen_seq;

// The lock is released before notify_all, so a woken waiter can take seen_mutex at once.
void record(const char* id, uint32_t seq) {
    {
        std::lock_guard lock(seen_mutex);
        seen_seq[id].push_back(seq);
    }
    seen_changed.notify_all();
}

// Two interchangeable recorders, so swapping them never loses a sample; one also calls a setter.
void pressure_a(const char* id, const PressureSample* s) { record(id, s->seq_num); }
// Clearing the battery callback from inside a pressure callback makes a setter run during
// delivery, while the replacer keeps setting it again.
void pressure_b(const char* id, const PressureSample* s) {
    record(id, s->seq_num);
    zris_set_battery_callback(nullptr);
}
void imu_any(const char*, const ImuSample*) {}
void battery_any(const char*, const BatterySample*) {}

// Concatenates frames with seq 1..1500 into one buffer, then delivers it in chunks of 1 + random()
// % 244 bytes, that is 1 to 244, clipped to what remains, so frames split across calls; near the
// end, 100 bytes left and a draw of 200 gives 100.
void feed_device(const std::string& id, unsigned seed) {
    std::vector<uint8_t> stream;
    for (uint32_t seq = 1; seq <= FRAMES_PER_DEVICE; ++seq) {
        auto frame = testing::frame_of(testing::sensor_message(seq));
        stream.insert(stream.end(), frame.begin(), frame.end());
    }
    std::mt19937 random(seed);
    for (size_t at = 0; at < stream.size();) {
        size_t len = std::min<size_t>(1 + random() % 244, stream.size() - at);
        zris_did_receive_data(id.c_str(), stream.data() + at, len);
        at += len;
    }
}

TEST(ReceiveConcurrency, ParallelDevicesLoseAndDuplicateNothing) {
    timing::set_scale_for_testing(0.05);
    zris_set_pressure_callback(pressure_a);
    zris_start_mock_stream(MOCK_ID.c_str());

    std::atomic<bool> feeding{true};
    std::thread replacer([&] {
        for (unsigned round = 0; feeding.load(); ++round) {
            // Even rounds install pressure_b and odd rounds pressure_a; the IMU callback is
            // cleared only when round is a multiple of 3.
            zris_set_pressure_callback(round % 2 ? pressure_a : pressure_b);
            zris_set_imu_callback(round % 3 ? imu_any : nullptr);
            zris_set_battery_callback(battery_any);
            // Another device comes and goes, so the feeders' stream entries are looked up afresh.
            zris_did_receive_data("churn", reinterpret_cast<const uint8_t*>("VLMR"), 4);
            zris_on_device_disconnected("churn");
            std::this_thread::yield();
        }
    });
    std::vector<std::thread> feeders;
    // Seeds 7, 8 and 9 give each feeder different chunk boundaries.
    for (int n = 0; n < FEEDERS; ++n) feeders.emplace_back(feed_device, "feeder-" + std::to_string(n), 7u + n);
    for (auto& feeder : feeders) feeder.join();
    {
        std::unique_lock lock(seen_mutex);
        // At least 20 mock samples within 10 s show the mock stream ran while callbacks were being
        // swapped.
        ASSERT_TRUE(seen_changed.wait_for(lock, 10s, [] { return seen_seq[MOCK_ID].size() >= 20; }));
    }
    feeding = false;
    replacer.join();
    zris_stop_mock_stream();
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (host::running_mock_generators() != 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    ASSERT_EQ(host::running_mock_generators(), 0u);
    zris_set_pressure_callback(nullptr);
    zris_set_imu_callback(nullptr);
    zris_set_battery_callback(nullptr);
    timing::set_scale_for_testing(1.0);

    std::lock_guard lock(seen_mutex);
    std::vector<uint32_t> expected(FRAMES_PER_DEVICE);
    for (uint32_t i = 0; i < FRAMES_PER_DEVICE; ++i) expected[i] = i + 1;
    for (int n = 0; n < FEEDERS; ++n) EXPECT_EQ(seen_seq["feeder-" + std::to_string(n)], expected) << n;
    const auto& mock = seen_seq[MOCK_ID];
    // Mock samples must run 1, 2, 3 … with no gap or repeat, however many arrived.
    for (size_t i = 0; i < mock.size(); ++i) ASSERT_EQ(mock[i], i + 1) << "mock sample " << i;
}

}  // namespace
}  // namespace zris
