/*
 * Builds test input with the kit's own encoders. payload_of encodes an InsoleResp, frame_payload
 * wraps a payload in a frame, and sensor_message fills a typical sample whose sequence number also
 * sets its timestamp.
 */
#pragma once
// Frames and messages for receive-side tests, built with the kit's own encoders.

#include <cstdint>
#include <span>
#include <vector>

#include "protocol/frame.h"
#include "protocol/insole_resp.h"

namespace zris::testing {

inline std::vector<uint8_t> payload_of(const InsoleResp& message) {
    std::vector<uint8_t> payload;
    encode_insole_resp(message, payload);
    return payload;
}

// The default version gets the left sender's header with its ids, and any other version gets a
// header without ids. value() throws if encoding fails, so a failure never yields a frame.
inline std::vector<uint8_t> frame_payload(std::span<const uint8_t> payload, uint8_t version = VERSION_WITH_IDS) {
    FrameHeader header = sender_header(DEVICE_LEFT);
    if (version != VERSION_WITH_IDS) header = FrameHeader{std::nullopt, std::nullopt, std::nullopt, version, 0x21};
    return encode_frame(payload, header).value();
}

inline std::vector<uint8_t> frame_of(const InsoleResp& message) { return frame_payload(payload_of(message)); }

// A typical sample: 48 pressure channels, three shear sensors, IMU and battery.
inline InsoleResp sensor_message(uint32_t seq_num, DeviceId side = DeviceId::DEVICE_LEFT) {
    SensorData sensor;
    sensor.device_id = side;
    sensor.seq_num = seq_num;
    // Timestamps advance 20 ms per sequence number, so seq 3 is at 60 ms.
    sensor.timestamp_ms = 20 * seq_num;
    PressureData pressure;
    // Channel n reads 100 + 7n, which spans 100 to 429.
    for (int32_t channel = 0; channel < 48; ++channel) pressure.pressure.push_back(100 + channel * 7);
    sensor.pressure_data = pressure;
    ShearData shear;
    shear.shear_force_x = {120, 130, 140};
    shear.shear_force_y = {-20, 35, 60};
    sensor.shear_data = shear;
    ImuData imu;
    imu.acc_x = imu.raw_acc_x = 512;
    imu.acc_y = imu.raw_acc_y = -300;
    imu.acc_z = imu.raw_acc_z = 16384;
    imu.gyro_x = 12;
    imu.acc_scale = 0.48828125f;
    imu.gyro_scale = 0.06103515625f;
    sensor.imu_data = imu;
    sensor.battery_data = BatteryData{88, 3990, BatteryStatus::BATTERY_STATUS_NONE};
    InsoleResp message;
    message.sensor_data = sensor;
    return message;
}

// Concatenates the parts in order to build chunks with several frames or interleaved garbage.
inline std::vector<uint8_t> joined(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

}  // namespace zris::testing
