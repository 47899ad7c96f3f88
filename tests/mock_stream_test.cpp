/*
 * Tests the mock sensor generator: how an id picks a side, the first sample's wave values, and how
 * doubles become int32. It also tests the threads that stream samples to the pressure callback.
 * The threaded tests collect samples in a global map under a mutex, with a condition variable
 * waking waiters. Each threaded test runs with time shortened, and its teardown waits until no
 * generator runs before the next test starts.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/mock_sample.h"
#include "host/mock_stream.h"
#include "host/sample_records.h"
#include "common/timing.h"
#include "ro_zirazi_dor.h"

namespace zris {
namespace {

using namespace std::chrono_literals;

// Ids containing "right" in any ASCII case are right, as are "1" and "3". Every other case shown
// is left, including the empty id and one whose Unicode lowercase is not "right".
TEST(MockSample, SideFollowsTheId) {
    struct Case {
        const char* id;
        DeviceId side;
    };
    const Case cases[] = {
        {"right-insole", DeviceId::DEVICE_RIGHT}, {"MyRiGhT", DeviceId::DEVICE_RIGHT},
        {"1", DeviceId::DEVICE_RIGHT},            {"3", DeviceId::DEVICE_RIGHT},
        {"2", DeviceId::DEVICE_LEFT},             {"13", DeviceId::DEVICE_LEFT},
        {"left-insole", DeviceId::DEVICE_LEFT},   {"rig-ht", DeviceId::DEVICE_LEFT},
        {"", DeviceId::DEVICE_LEFT},              {"R\u0130GHT", DeviceId::DEVICE_LEFT},  // lowercases to "ri̇ght"
    };
    for (const Case& c : cases) EXPECT_EQ(host::mock_side_for(c.id).device_id, c.side) << c.id;
}

// The first sample has seq 1 and timestamp 20, and each value is the truncation of a sine or
// cosine wave. The right side uses another phase and a lower battery.
TEST(MockSample, FirstSamplesFollowTheWaves) {
    InsoleResp left = host::mock_sample(host::mock_side_for("left"), 1);
    ASSERT_TRUE(left.sensor_data && left.sensor_data->pressure_data && left.sensor_data->imu_data);
    const SensorData& sensor = *left.sensor_data;
    EXPECT_EQ(sensor.seq_num, 1u);
    EXPECT_EQ(sensor.timestamp_ms, 20u);
    EXPECT_EQ(sensor.device_id, DeviceId::DEVICE_LEFT);
    ASSERT_EQ(sensor.pressure_data->pressure.size(), 48u);
    EXPECT_TRUE(sensor.pressure_data->raw_pressure.empty());
    EXPECT_EQ(sensor.pressure_data->pressure[0], 549);  // trunc((sin(0.1) + 1) * 500)
    // Built from the same wave expression instead of a literal, as are the other computed
    // expectations.
    EXPECT_EQ(sensor.pressure_data->pressure[47], static_cast<int32_t>((std::sin(0.2 * 47 + 0.1) + 1) * 500));
    EXPECT_EQ(sensor.shear_data->shear_force_x[0], 229);  // trunc((sin(0.15) + 1) * 200)
    EXPECT_EQ(sensor.shear_data->shear_force_y[2], static_cast<int32_t>((std::cos(1.15) + 1) * 200));
    EXPECT_EQ(sensor.imu_data->acc_x, 49);  // trunc(sin(0.05) * 1000)
    EXPECT_EQ(sensor.imu_data->raw_acc_y, 998);
    EXPECT_EQ(host::imu_sample(sensor, *sensor.imu_data).acc_z_mg, 8000.0f);
    EXPECT_EQ(sensor.battery_data, (BatteryData{95, 4100, BatteryStatus::BATTERY_STATUS_NONE}));

    InsoleResp right = host::mock_sample(host::mock_side_for("right"), 1);
    EXPECT_EQ(right.sensor_data->pressure_data->pressure[0], 782);  // trunc((sin(0.6) + 1) * 500)
    EXPECT_EQ(right.sensor_data->shear_data->shear_force_x[0], static_cast<int32_t>((std::sin(0.45) + 1) * 200));
    EXPECT_EQ(right.sensor_data->battery_data, (BatteryData{91, 4070, BatteryStatus::BATTERY_STATUS_NONE}));
}

// Fractions truncate toward zero and NaN becomes 0. Anything past the int32 range, infinities
// included, clamps to that end of the range.
TEST(MockSample, ConversionTruncatesAndSaturates) {
    constexpr int32_t MAX = std::numeric_limits<int32_t>::max(), MIN = std::numeric_limits<int32_t>::min();
    const std::pair<double, int32_t> cases[] = {
        {1.9, 1}, {-1.9, -1}, {std::nan(""), 0}, {3e9, MAX}, {-3e9, MIN}, {INFINITY, MAX}, {-INFINITY, MIN},
    };
    for (auto [value, expected] : cases) EXPECT_EQ(host::saturating_int32(value), expected) << value;
}

// Pressure samples seen per device, for the threaded tests below.
std::mutex seen_mutex;
// Notified after each stored sample so waiters recheck their counts.
std::condition_variable seen_changed;
std::map<std::string, std::vector<PressureSample>> seen;

// The sample is copied by value under the lock, so later checks read the copy.
void on_pressure(const char* id, const PressureSample* sample) {
    {
        std::lock_guard lock(seen_mutex);
        seen[id].push_back(*sample);
    }
    seen_changed.notify_all();
}

// seen[id] inserts an empty list for a new id, so an id with no samples gives 0.
size_t samples_of(const std::string& id) {
    std::lock_guard lock(seen_mutex);
    return seen[id].size();
}

// Waits up to 10 s. The ASSERT only returns from this helper, so the caller carries on after a
// timeout.
void wait_for_samples(const std::string& id, size_t count) {
    std::unique_lock lock(seen_mutex);
    ASSERT_TRUE(seen_changed.wait_for(lock, 10s, [&] { return seen[id].size() >= count; })) << id;
}

// Generator threads report nothing when they end, so their count is polled.
bool generators_become(size_t count) {
    // Polls every millisecond for up to 10 s.
    auto deadline = std::chrono::steady_clock::now() + 10s;
    while (host::running_mock_generators() != count) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

class MockStream : public ::testing::Test {
protected:
    void SetUp() override {
        timing::set_scale_for_testing(0.05);  // 1 ms ticks
        zris_set_pressure_callback(on_pressure);
    }
    // Stops the generators and waits for none to run before removing the callback, so no thread
    // from this test delivers into the next. The time scale is reset last.
    void TearDown() override {
        zris_stop_mock_stream();
        EXPECT_TRUE(generators_become(0));
        zris_set_pressure_callback(nullptr);
        timing::set_scale_for_testing(1.0);
    }
};

TEST_F(MockStream, OneGeneratorPerIdAndAtMostOneSampleAfterStop) {
    zris_start_mock_stream("mock-left");
    // A second start with the same id must not add a generator.
    zris_start_mock_stream("mock-left");
    EXPECT_EQ(host::running_mock_generators(), 1u);
    wait_for_samples("mock-left", 3);
    {
        std::lock_guard lock(seen_mutex);
        const PressureSample& first = seen["mock-left"][0];
        EXPECT_EQ(first.seq_num, 1u);
        EXPECT_EQ(first.timestamp_ms, 20u);
        EXPECT_EQ(first.pressure_count, 48);
        EXPECT_EQ(first.pressure[0], 549);
        EXPECT_EQ(seen["mock-left"][2].seq_num, 3u);
    }
    zris_stop_mock_stream();
    // A generator may be in the middle of a sample when stopped, so one more sample after this
    // count is allowed.
    size_t at_stop = samples_of("mock-left");
    ASSERT_TRUE(generators_become(0));
    EXPECT_LE(samples_of("mock-left"), at_stop + 1);
}

TEST_F(MockStream, StopThenStartAtOnceLeavesOneGenerator) {
    zris_start_mock_stream("mock-restart");
    wait_for_samples("mock-restart", 2);
    zris_stop_mock_stream();
    // Starting right after a stop must leave exactly one generator, not an old one still finishing
    // alongside a new one.
    zris_start_mock_stream("mock-restart");
    EXPECT_TRUE(generators_become(1));
    size_t before = samples_of("mock-restart");
    wait_for_samples("mock-restart", before + 3);
    std::lock_guard lock(seen_mutex);
    // The new generator starts again at 1, and only one generator is feeding the id.
    auto& samples = seen["mock-restart"];
    // Two generators feeding one id would interleave their seq numbers and break the rise by one.
    for (size_t i = before + 1; i < samples.size(); ++i) EXPECT_EQ(samples[i].seq_num, samples[i - 1].seq_num + 1);
}

TEST_F(MockStream, InvalidIdsStartNothing) {
    // Neither a null id nor bytes that are not UTF-8 may start a thread.
    zris_start_mock_stream(nullptr);
    zris_start_mock_stream("\xC0\xAF");
    EXPECT_EQ(host::running_mock_generators(), 0u);
}

}  // namespace
}  // namespace zris
