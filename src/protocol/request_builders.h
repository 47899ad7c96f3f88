#pragma once
// The one path every request builder (C and Python) takes: fill an envelope, stamp the clock,
// encode, frame.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/expected.h"
#include "protocol/frame.h"
#include "protocol/insole_req.h"

namespace zris {

// Milliseconds since the Unix epoch, 0 before it.
uint64_t unix_time_ms();

// Encodes the envelope and frames it for `dest_id` with the sender header.
Expected<std::vector<uint8_t>, FrameError> encode_request_frame(const InsoleReq& request, uint8_t dest_id);

enum class Query { DeviceInfo, RuntimeInfo, Battery, SensorConfig, DeviceStatus, FactoryConfig };

InsoleReq query_request(uint32_t msg_id, Query query);
InsoleReq stream_control_request(uint32_t msg_id, StreamCommand command);
// The standard configuration at `sample_rate_hz`; with `control_stream`, also starts the stream
// (or stops it when the rate is 0).
InsoleReq standard_config_request(uint32_t msg_id, uint32_t sample_rate_hz, bool control_stream);

struct StreamSettings {
    uint32_t sample_rate_hz = DEFAULT_SAMPLE_RATE_HZ;
    PressureMode pressure_mode = PressureMode::PRESSURE_MODE_RAW;
    ShearMode shear_mode = ShearMode::SHEAR_MODE_CALIBRATED;
    ImuMode imu_mode = ImuMode::IMU_MODE_CALIBRATED;
    bool pressure_enabled = true;
    bool shear_enabled = false;
    bool acc_enabled = true;
    bool gyro_enabled = true;
    bool start_stream = true;
};
InsoleReq custom_config_request(uint32_t msg_id, const StreamSettings& settings);
InsoleReq set_factory_config_request(uint32_t msg_id, FactoryConfig config);

// Mode numbers 0 calibrated, 1 raw, 2 both; anything else has no mode.
bool is_valid_mode(uint8_t mode);

// "calibrated", "raw" or "both" in any ASCII letter case, else the error text
// invalid {kind} mode "{text}"; expected 'calibrated', 'raw', or 'both'.
Expected<int32_t, std::string> parse_mode(std::string_view kind, std::string_view text);

}  // namespace zris
