// The zris_build_* exports: each fills one envelope through the shared builder path and hands
// the frame to the caller in a malloc'd buffer (released by zris_free_bytes).

#include <cstdlib>
#include <cstring>

#include "common/forced_unwind.h"
#include "protocol/request_builders.h"
#include "ro_zirazi_dor.h"

using namespace zris;

namespace {

// Destination for every builder without _with_dest. Those builders either forward to their
// _with_dest twin with this value or pass it straight to query.
constexpr uint8_t DEFAULT_DEST = DEVICE_LEFT;

// Builds the request, encodes and frames it, and copies the frame into a buffer the caller frees
// with zris_free_bytes. Any failure on the way, running out of memory included, gives {NULL, 0}.
template <class MakeRequest>
ZrisBytes framed(MakeRequest make_request, uint8_t dest_id) noexcept {
    // Building the request runs inside this try along with encoding, so no exception from either
    // step crosses the C boundary.
    try {
        auto frame = encode_request_frame(make_request(), dest_id);
        // An encoder that yields no frame gives the same {NULL, 0} as an allocation failure, so
        // the caller cannot tell the two apart.
        if (!frame) return {nullptr, 0};
        // The frame is copied into malloc memory because the caller gives it back through
        // zris_free_bytes, which releases it with std::free.
        auto* data = static_cast<uint8_t*>(std::malloc(frame->size()));
        if (data == nullptr) return {nullptr, 0};
        std::memcpy(data, frame->data(), frame->size());
        return {data, frame->size()};
    } catch (...) {
        // A forced unwind is passed on rather than swallowed. Any other exception becomes the
        // empty result.
        rethrow_if_forced_unwind();
        return {nullptr, 0};
    }
}

// Shared by the five query builders, which differ only in the Query kind. Capturing by reference
// holds because framed calls the lambda before it returns.
ZrisBytes query(uint32_t msg_id, Query kind, uint8_t dest_id) {
    return framed([&] { return query_request(msg_id, kind); }, dest_id);
}

}  // namespace

extern "C" {

ZrisBytes zris_build_device_info_request(uint32_t msg_id) noexcept { return query(msg_id, Query::DeviceInfo, DEFAULT_DEST); }
ZrisBytes zris_build_device_info_request_with_dest(uint32_t msg_id, uint8_t dest_id) noexcept {
    return query(msg_id, Query::DeviceInfo, dest_id);
}
ZrisBytes zris_build_runtime_info_request(uint32_t msg_id) noexcept { return query(msg_id, Query::RuntimeInfo, DEFAULT_DEST); }
ZrisBytes zris_build_runtime_info_request_with_dest(uint32_t msg_id, uint8_t dest_id) noexcept {
    return query(msg_id, Query::RuntimeInfo, dest_id);
}
ZrisBytes zris_build_battery_request(uint32_t msg_id) noexcept { return query(msg_id, Query::Battery, DEFAULT_DEST); }
ZrisBytes zris_build_battery_request_with_dest(uint32_t msg_id, uint8_t dest_id) noexcept {
    return query(msg_id, Query::Battery, dest_id);
}
ZrisBytes zris_build_sensor_config_request(uint32_t msg_id) noexcept { return query(msg_id, Query::SensorConfig, DEFAULT_DEST); }
ZrisBytes zris_build_sensor_config_request_with_dest(uint32_t msg_id, uint8_t dest_id) noexcept {
    return query(msg_id, Query::SensorConfig, dest_id);
}
ZrisBytes zris_build_device_status_request(uint32_t msg_id) noexcept { return query(msg_id, Query::DeviceStatus, DEFAULT_DEST); }
ZrisBytes zris_build_device_status_request_with_dest(uint32_t msg_id, uint8_t dest_id) noexcept {
    return query(msg_id, Query::DeviceStatus, dest_id);
}

// Start and stop build the same stream-control request with opposite commands.
ZrisBytes zris_build_start_sensor_stream_request(uint32_t msg_id) noexcept {
    return zris_build_start_sensor_stream_request_with_dest(msg_id, DEFAULT_DEST);
}
ZrisBytes zris_build_start_sensor_stream_request_with_dest(uint32_t msg_id, uint8_t dest_id) noexcept {
    return framed([&] { return stream_control_request(msg_id, StreamCommand::STREAM_COMMAND_START); }, dest_id);
}
ZrisBytes zris_build_stop_sensor_stream_request(uint32_t msg_id) noexcept {
    return zris_build_stop_sensor_stream_request_with_dest(msg_id, DEFAULT_DEST);
}
ZrisBytes zris_build_stop_sensor_stream_request_with_dest(uint32_t msg_id, uint8_t dest_id) noexcept {
    return framed([&] { return stream_control_request(msg_id, StreamCommand::STREAM_COMMAND_STOP); }, dest_id);
}

// Both config builders call standard_config_request with the given rate. The last argument is
// false here and true in the enable variants; for example,
// zris_build_enable_sensor_stream_request(7, 100) builds message 7 with rate 100 and that flag
// true.
ZrisBytes zris_build_set_sensor_config_request(uint32_t msg_id, uint32_t sample_rate_hz) noexcept {
    return zris_build_set_sensor_config_request_with_dest(msg_id, sample_rate_hz, DEFAULT_DEST);
}
ZrisBytes zris_build_set_sensor_config_request_with_dest(uint32_t msg_id, uint32_t sample_rate_hz, uint8_t dest_id) noexcept {
    return framed([&] { return standard_config_request(msg_id, sample_rate_hz, false); }, dest_id);
}
ZrisBytes zris_build_enable_sensor_stream_request(uint32_t msg_id, uint32_t sample_rate_hz) noexcept {
    return zris_build_enable_sensor_stream_request_with_dest(msg_id, sample_rate_hz, DEFAULT_DEST);
}
ZrisBytes zris_build_enable_sensor_stream_request_with_dest(uint32_t msg_id, uint32_t sample_rate_hz,
                                                            uint8_t dest_id) noexcept {
    return framed([&] { return standard_config_request(msg_id, sample_rate_hz, true); }, dest_id);
}

ZrisBytes zris_build_sensor_stream_config_request(uint32_t msg_id, uint8_t dest_id, uint32_t sample_rate_hz,
                                                  uint8_t pressure_mode, uint8_t shear_mode, uint8_t imu_mode,
                                                  bool pressure_enabled, bool shear_enabled, bool acc_enabled,
                                                  bool gyro_enabled, bool start_stream) noexcept {
    // Modes are checked before the casts, so an out-of-range byte never becomes an enum value. A
    // bad mode gives {NULL, 0} without building anything.
    if (!is_valid_mode(pressure_mode) || !is_valid_mode(shear_mode) || !is_valid_mode(imu_mode)) return {nullptr, 0};
    StreamSettings settings{
        .sample_rate_hz = sample_rate_hz,
        .pressure_mode = static_cast<PressureMode>(pressure_mode),
        .shear_mode = static_cast<ShearMode>(shear_mode),
        .imu_mode = static_cast<ImuMode>(imu_mode),
        .pressure_enabled = pressure_enabled,
        .shear_enabled = shear_enabled,
        .acc_enabled = acc_enabled,
        .gyro_enabled = gyro_enabled,
        .start_stream = start_stream,
    };
    // settings is captured by reference and read during this call, while it is still in scope.
    return framed([&] { return custom_config_request(msg_id, settings); }, dest_id);
}

void zris_free_bytes(ZrisBytes bytes) noexcept {
    // Null or empty results from failed builds return early, so any ZrisBytes a builder returned
    // may be passed back here.
    if (bytes.data == nullptr || bytes.len == 0) return;
    std::free(bytes.data);
}

}  // extern "C"
