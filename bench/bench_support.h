#pragma once
// What the benchmarks share: a count of heap allocations, and a typical sensor sample.
// Include from one source file per benchmark binary: it replaces the global operator new.

#include <cstdint>
#include <cstdlib>
#include <new>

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

}  // namespace bench_support
