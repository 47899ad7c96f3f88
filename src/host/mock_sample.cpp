/*
 * Generates synthetic insole samples. A side chosen from the device id fixes the wave phases and
 * battery values. Each tick yields one SensorData with pressure, shear, IMU and battery parts, and
 * the waves advance with the tick. Wave values pass through saturating_int32 before they are
 * stored.
 */
#include "host/mock_sample.h"

#include <cmath>
#include <limits>

namespace zris::host {

namespace {

constexpr MockSide LEFT_SIDE{DeviceId::DEVICE_LEFT, 0.0, 0.0, 95, 4100};
// The right side's phase offsets shift its waves away from the left's, so the two feet differ at
// the same tick.
constexpr MockSide RIGHT_SIDE{DeviceId::DEVICE_RIGHT, 0.5, 0.3, 91, 4070};
constexpr int32_t ACC_Z_COUNTS = 16384;  // 8000 mg at the default scale
constexpr float ACC_SCALE = 0.48828125f;
constexpr float GYRO_SCALE = 0.06103515625f;

// Only ASCII letters change: no other character lowercases to an ASCII letter that could complete
// "right" (U+0130 lowercases to "i" plus a combining dot), so the test matches full Unicode
// lowercasing exactly.
bool contains_right_ignoring_case(std::string_view text) {
    constexpr std::string_view word = "right";
    // Example: "Right_1" matches at start 0 since 'R'|0x20 is 'r'; a text shorter than five
    // characters never enters the loop and never matches.
    for (size_t start = 0; start + word.size() <= text.size(); ++start) {
        size_t i = 0;
        // Setting bit 0x20 lowercases an ASCII letter; only 'R' and 'r' become 'r', and so on.
        while (i < word.size() && (text[start + i] | 0x20) == word[i]) ++i;
        if (i == word.size()) return true;
    }
    return false;
}

PressureData mock_pressure(const MockSide& side, double t) {
    PressureData pressure;
    for (size_t channel = 0; channel < PRESSURE_CHANNELS; ++channel) {
        double wave = std::sin(0.2 * static_cast<double>(channel) + 0.1 * t + side.pressure_phase);
        // (wave + 1) * 500 maps sin's -1..1 onto 0..1000.
        pressure.pressure.push_back(saturating_int32((wave + 1.0) * 500.0));
    }
    return pressure;
}

ShearData mock_shear(const MockSide& side, double t) {
    ShearData shear;
    double u = 0.15 * t + side.shear_phase;
    for (double offset : {0.0, 0.5, 1.0}) {
        shear.shear_force_x.push_back(saturating_int32((std::sin(u + offset) + 1.0) * 200.0));
        shear.shear_force_y.push_back(saturating_int32((std::cos(u + offset) + 1.0) * 200.0));
    }
    return shear;
}

ImuData mock_imu(double t) {
    ImuData imu;
    imu.acc_x = imu.raw_acc_x = saturating_int32(std::sin(0.05 * t) * 1000.0);
    // The X and Y acceleration pair traces a circle of radius 1000 counts while Z stays fixed.
    imu.acc_y = imu.raw_acc_y = saturating_int32(std::cos(0.05 * t) * 1000.0);
    imu.acc_z = imu.raw_acc_z = ACC_Z_COUNTS;
    imu.acc_scale = ACC_SCALE;
    imu.gyro_scale = GYRO_SCALE;
    return imu;
}

}  // namespace

MockSide mock_side_for(std::string_view device_id) {
    // Ids "1" and "3", or any id containing "right" in any case, are right; every other id, the
    // empty one included, is left.
    bool right = device_id == "1" || device_id == "3" || contains_right_ignoring_case(device_id);
    return right ? RIGHT_SIDE : LEFT_SIDE;
}

InsoleResp mock_sample(const MockSide& side, uint64_t tick) {
    double t = static_cast<double>(tick);
    SensorData sensor;
    sensor.device_id = side.device_id;
    // Each tick stands for 20 ms; both casts wrap modulo 2^32 once the value exceeds the 32-bit
    // range.
    sensor.timestamp_ms = static_cast<uint32_t>(20 * tick);
    sensor.seq_num = static_cast<uint32_t>(tick);
    sensor.imu_data = mock_imu(t);
    sensor.pressure_data = mock_pressure(side, t);
    sensor.shear_data = mock_shear(side, t);
    sensor.battery_data = BatteryData{side.battery_pct, side.voltage_mv, BatteryStatus::BATTERY_STATUS_NONE};
    InsoleResp response;
    response.sensor_data = std::move(sensor);
    return response;
}

int32_t saturating_int32(double value) {
    if (std::isnan(value)) return 0;
    // Comparing as doubles catches out-of-range values before the cast, whose behaviour would
    // otherwise be undefined.
    if (value <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    if (value >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(value);
}

}  // namespace zris::host
