#pragma once
// What the benchmarks share: a count of heap allocations, a typical sensor sample, and a stream of
// such samples cut into BLE notifications.
// Include from one source file per benchmark binary: it replaces the global operator new.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

#include "protocol/frame.h"
#include "protocol/insole_resp.h"

namespace bench_support {
inline uint64_t allocation_count = 0;  // the benchmarks run on one thread
}  // namespace bench_support

// Kept out of line: inlined into new and delete expressions, malloc() and free() would trip gcc's
// check that a new is paired with a delete.
[[gnu::noinline]] void* operator new(size_t size) {
    ++bench_support::allocation_count;
    if (void* block = std::malloc(size == 0 ? 1 : size)) return block;
    throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* block) noexcept { std::free(block); }
[[gnu::noinline]] void operator delete(void* block, size_t) noexcept { std::free(block); }

namespace bench_support {

// One insole's sample as it streams: 48 pressure values around 500, three plus three shear values,
// a full IMU block with both scales (some readings negative, as a tilted foot gives), battery.
inline zris::InsoleResp typical_sample(uint32_t seq_num) {
    zris::SensorData sample;
    sample.device_id = zris::DeviceId::DEVICE_LEFT;
    sample.timestamp_ms = 20 * seq_num;
    sample.seq_num = seq_num;

    zris::ImuData imu;
    imu.acc_x = 12, imu.acc_y = -8, imu.acc_z = 1020;
    imu.gyro_x = 3, imu.gyro_y = -4, imu.gyro_z = 5;
    imu.raw_acc_x = 25, imu.raw_acc_y = -17, imu.raw_acc_z = 2089;
    imu.raw_gyro_x = 49, imu.raw_gyro_y = -65, imu.raw_gyro_z = 81;
    imu.acc_scale = 0.48828125f;
    imu.gyro_scale = 0.06103515625f;
    sample.imu_data = imu;

    zris::PressureData pressure;
    for (uint32_t channel = 0; channel < zris::PRESSURE_CHANNELS; ++channel) {
        pressure.pressure.push_back(static_cast<int32_t>(480 + (channel * 37 + seq_num) % 41));
    }
    sample.pressure_data = pressure;

    zris::ShearData shear;
    shear.shear_force_x = {-120, 35, 88};
    shear.shear_force_y = {64, -12, 101};
    sample.shear_data = shear;

    sample.battery_data = zris::BatteryData{87, 3987, zris::BatteryStatus::BATTERY_STATUS_CHARGING};

    zris::InsoleResp message;
    message.sensor_data = sample;
    return message;
}

constexpr uint32_t FRAMES_IN_STREAM = 1000;

// Framed typical samples with consecutive sequence numbers, as a healthy insole sends them.
inline std::vector<std::vector<uint8_t>> sensor_frames() {
    std::vector<std::vector<uint8_t>> frames;
    std::vector<uint8_t> payload;
    for (uint32_t seq = 1; seq <= FRAMES_IN_STREAM; ++seq) {
        payload.clear();
        zris::encode_insole_resp(typical_sample(seq), payload);
        frames.push_back(zris::encode_frame(payload, zris::sender_header(zris::DEVICE_LEFT)).value());
    }
    return frames;
}

// Bytes cut into pieces of `size` (the last one may be shorter).
inline std::vector<std::vector<uint8_t>> cut(const std::vector<uint8_t>& bytes, size_t size) {
    std::vector<std::vector<uint8_t>> pieces;
    for (size_t at = 0; at < bytes.size(); at += size) {
        pieces.emplace_back(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                            bytes.begin() + static_cast<std::ptrdiff_t>(std::min(at + size, bytes.size())));
    }
    return pieces;
}

// The whole stream of FRAMES_IN_STREAM frames in notifications of `size` bytes.
inline std::vector<std::vector<uint8_t>> notifications(size_t size) {
    std::vector<uint8_t> stream;
    for (const auto& frame : sensor_frames()) stream.insert(stream.end(), frame.begin(), frame.end());
    return cut(stream, size);
}

}  // namespace bench_support
