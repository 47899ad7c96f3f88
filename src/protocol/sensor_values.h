#pragma once
// The rules that turn decoded sensor fields into the values hosts see, shared by every consumer
// (C records, JSON texts) so each rule is written once.

#include "protocol/insole_resp.h"

namespace zris {

inline constexpr float DEFAULT_ACC_SCALE = 0.48828125f;     // mg per count: 32768 counts = 16 g
inline constexpr float DEFAULT_GYRO_SCALE = 0.06103515625f;  // dps per count: 32768 counts = 2000 dps

// Firmware that reports only raw values still fills the main pressure array.
inline const PressureValues& pressure_or_raw(const PressureData& pressure) {
    return pressure.pressure.empty() ? pressure.raw_pressure : pressure.pressure;
}

inline float acc_scale_or_default(const ImuData& imu) {
    return imu.acc_scale == 0.0f ? DEFAULT_ACC_SCALE : imu.acc_scale;
}
inline float gyro_scale_or_default(const ImuData& imu) {
    return imu.gyro_scale == 0.0f ? DEFAULT_GYRO_SCALE : imu.gyro_scale;
}

// Calibrated acceleration unless it is 0, then the raw reading of the same axis; in mg.
inline float acceleration_mg(int32_t calibrated, int32_t raw, float scale) {
    return static_cast<float>(calibrated != 0 ? calibrated : raw) * scale;
}

// Angular rate in dps; there is no raw fallback for the gyroscope.
inline float angular_rate_dps(int32_t calibrated, float scale) { return static_cast<float>(calibrated) * scale; }

}  // namespace zris
