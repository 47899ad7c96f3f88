/*
 * Turns decoded sensor messages into the flat records the callbacks receive. Each builder
 * value-initialises its record, so any field or array entry it does not fill stays 0.
 * Variable-length channel lists are cut to the record's fixed arrays by copy_leading. IMU readings
 * are saturated into int16 by clamp_to_int16. Scales and unit conversions come from the
 * sensor_values helpers.
 */
#include "host/sample_records.h"

#include <algorithm>
#include <limits>

#include "protocol/sensor_values.h"

namespace zris::host {

namespace {

// Copies at most `N` values into `out` (the rest stays 0) and returns how many were copied. A full
// record, the usual case, is copied with a size known at compile time: a variable-length copy of
// 48 values costs a string instruction whose start-up alone outweighs the copy.
template <size_t N>
size_t copy_leading(const int32_t* values, size_t count, int32_t (&out)[N]) {
    // An input at least as long as the array fills it and drops the excess: with N = 48 and 50
    // values, 48 are copied and 2 are lost.
    if (count >= N) {
        std::copy_n(values, N, out);
        return N;
    }
    // A shorter input leaves the tail as the caller had it, which is 0 because every builder
    // starts from a value-initialised record.
    std::copy_n(values, count, out);
    return count;
}

// Saturates rather than wraps: 40000 becomes 32767 and -40000 becomes -32768.
int16_t clamp_to_int16(int32_t value) {
    return static_cast<int16_t>(
        std::clamp<int32_t>(value, std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max()));
}

}  // namespace

PressureSample pressure_sample(const SensorData& sensor, const PressureData& pressure) {
    // The zeroed record is what gives unused pressure and raw entries their 0.
    PressureSample sample{};
    sample.seq_num = sensor.seq_num;
    sample.timestamp_ms = sensor.timestamp_ms;
    const PressureValues& main = pressure_or_raw(pressure);
    // The count is at most the array's length, which is what the narrowing cast relies on.
    sample.pressure_count = static_cast<uint8_t>(copy_leading(main.data(), main.size(), sample.pressure));
    sample.raw_count = static_cast<uint8_t>(
        copy_leading(pressure.raw_pressure.data(), pressure.raw_pressure.size(), sample.raw_pressure));
    return sample;
}

ShearSample shear_sample(const SensorData& sensor, const ShearData& shear) {
    ShearSample sample{};
    sample.seq_num = sensor.seq_num;
    sample.timestamp_ms = sensor.timestamp_ms;
    // The shear counts are discarded, and x and y are copied separately, so lists of different
    // lengths leave different zero tails.
    copy_leading(shear.shear_force_x.data(), shear.shear_force_x.size(), sample.shear_x);
    copy_leading(shear.shear_force_y.data(), shear.shear_force_y.size(), sample.shear_y);
    return sample;
}

ImuSample imu_sample(const SensorData& sensor, const ImuData& imu) {
    ImuSample sample{};
    sample.device_id = static_cast<uint8_t>(sensor.device_id);
    sample.timestamp_ms = sensor.timestamp_ms;
    sample.acc_x = clamp_to_int16(imu.acc_x);
    sample.acc_y = clamp_to_int16(imu.acc_y);
    sample.acc_z = clamp_to_int16(imu.acc_z);
    sample.gyro_x = clamp_to_int16(imu.gyro_x);
    sample.gyro_y = clamp_to_int16(imu.gyro_y);
    sample.gyro_z = clamp_to_int16(imu.gyro_z);
    // Raw axes are copied as they are; only the calibrated axes above are clamped.
    sample.raw_acc_x = imu.raw_acc_x;
    sample.raw_acc_y = imu.raw_acc_y;
    sample.raw_acc_z = imu.raw_acc_z;
    sample.raw_gyro_x = imu.raw_gyro_x;
    sample.raw_gyro_y = imu.raw_gyro_y;
    sample.raw_gyro_z = imu.raw_gyro_z;
    // The scales are set first because the mg and dps conversions below read them from the record.
    sample.acc_scale = acc_scale_or_default(imu);
    sample.gyro_scale = gyro_scale_or_default(imu);
    sample.acc_x_mg = acceleration_mg(imu.acc_x, imu.raw_acc_x, sample.acc_scale);
    sample.acc_y_mg = acceleration_mg(imu.acc_y, imu.raw_acc_y, sample.acc_scale);
    sample.acc_z_mg = acceleration_mg(imu.acc_z, imu.raw_acc_z, sample.acc_scale);
    sample.gyro_x_dps = angular_rate_dps(imu.gyro_x, sample.gyro_scale);
    sample.gyro_y_dps = angular_rate_dps(imu.gyro_y, sample.gyro_scale);
    sample.gyro_z_dps = angular_rate_dps(imu.gyro_z, sample.gyro_scale);
    return sample;
}

BatterySample battery_sample(uint8_t device_id, const BatteryData& battery) {
    BatterySample sample{};
    sample.device_id = device_id;
    // Unlike the IMU fields, these are not clamped: an out-of-range value is converted by the
    // cast, not saturated.
    sample.battery_pct = static_cast<uint8_t>(battery.battery_pct);
    sample.voltage_mv = static_cast<uint16_t>(battery.voltage_mv);
    sample.status = static_cast<uint8_t>(battery.status);
    return sample;
}

DeviceEventSample device_event_sample(const DeviceEvent& event) {
    // The event type is passed on as its plain number.
    return DeviceEventSample{event.timestamp_ms, static_cast<uint32_t>(event.type)};
}

}  // namespace zris::host
