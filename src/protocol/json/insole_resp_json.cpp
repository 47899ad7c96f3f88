/*
 * Renders an insole response as compact JSON. Each message type has a write_fields overload that
 * emits its members in bytewise key order, and message_field writes the nested messages, so
 * render_insole_resp_json only wraps the top-level overload in an object and asks finish() for the
 * result. Configuration messages use the shared config writers. IMU samples get extra members
 * derived through the sensor_values helpers; each is computed once and written under both a
 * camelCase and a snake_case key.
 */
#include "protocol/json/insole_resp_json.h"

#include <cmath>
#include <optional>

#include "protocol/json/config_json.h"
#include "protocol/json/proto_json_writer.h"
#include "protocol/sensor_values.h"

namespace zris::json {

// Fields go in bytewise order of their JSON keys, which is not their field-number order.

static void write_fields(ProtoJsonWriter& w, const DeviceInfo& m) {
    w.enum_field<"deviceId">(m.device_id);
    w.string_field<"fwVersion">(m.fw_version);
    w.string_field<"gitCommit">(m.git_commit);
    w.string_field<"hwVersion">(m.hw_version);
    w.string_field<"mac">(m.mac);
    w.string_field<"modelName">(m.model_name);
    w.uint32_field<"productId">(m.product_id);
    w.string_field<"serialNumber">(m.serial_number);
}

static void write_fields(ProtoJsonWriter& w, const RuntimeInfo& m) {
    w.uint64_field<"bootTime">(m.boot_time);
    w.uint64_field<"uptimeMs">(m.uptime_ms);
}

static void write_fields(ProtoJsonWriter& w, const BatteryData& m) {
    w.uint32_field<"batteryPct">(m.battery_pct);
    w.enum_field<"status">(m.status);
    w.uint32_field<"voltageMv">(m.voltage_mv);
}

static void write_fields(ProtoJsonWriter& w, const DeviceStatus& m) {
    w.uint32_field<"hardwareErrorFlags">(m.hardware_error_flags);
    w.bool_field<"imuCalibrated">(m.imu_calibrated);
    w.bool_field<"isWearing">(m.is_wearing);
    w.bool_field<"pressureCalibrated">(m.pressure_calibrated);
    w.bool_field<"shearCalibrated">(m.shear_calibrated);
}

// A derived value is always written, 0.0 included, unless it is not finite. Each goes under two
// keys, so it is rendered once.
using DerivedValue = std::optional<NumberText>;

// Widening float to double is exact. NaN and infinities return nullopt, so both keys for that
// value are skipped.
static DerivedValue derived(float value) {
    if (!std::isfinite(value)) return std::nullopt;
    return NumberText(static_cast<double>(value));
}

template <JsonKey KEY>
static void derived_field(ProtoJsonWriter& w, const DerivedValue& value) {
    if (value) w.json().member(KEY, *value);
}

static void write_fields(ProtoJsonWriter& w, const ImuData& m) {
    // Each scale is resolved once and shared by all three axes. Acceleration also takes the raw
    // count, while angular rate takes only the processed count.
    float acc_scale = acc_scale_or_default(m);
    float gyro_scale = gyro_scale_or_default(m);
    DerivedValue acc_x = derived(acceleration_mg(m.acc_x, m.raw_acc_x, acc_scale));
    DerivedValue acc_y = derived(acceleration_mg(m.acc_y, m.raw_acc_y, acc_scale));
    DerivedValue acc_z = derived(acceleration_mg(m.acc_z, m.raw_acc_z, acc_scale));
    DerivedValue gyro_x = derived(angular_rate_dps(m.gyro_x, gyro_scale));
    DerivedValue gyro_y = derived(angular_rate_dps(m.gyro_y, gyro_scale));
    DerivedValue gyro_z = derived(angular_rate_dps(m.gyro_z, gyro_scale));

    // The field's own stored scale is written here, not the resolved scale used above. accScale
    // comes before accX because 'S' sorts before 'X'.
    w.float_field<"accScale">(m.acc_scale);
    w.int32_field<"accX">(m.acc_x);
    derived_field<"accXMg">(w, acc_x);
    w.int32_field<"accY">(m.acc_y);
    derived_field<"accYMg">(w, acc_y);
    w.int32_field<"accZ">(m.acc_z);
    derived_field<"accZMg">(w, acc_z);
    // The snake_case keys follow accZMg because 'X' (0x58) and 'Z' (0x5A) sort before '_' (0x5F).
    // The same rule places gyroZDps before gyro_x_dps.
    derived_field<"acc_x_mg">(w, acc_x);
    derived_field<"acc_y_mg">(w, acc_y);
    derived_field<"acc_z_mg">(w, acc_z);
    w.float_field<"gyroScale">(m.gyro_scale);
    w.int32_field<"gyroX">(m.gyro_x);
    derived_field<"gyroXDps">(w, gyro_x);
    w.int32_field<"gyroY">(m.gyro_y);
    derived_field<"gyroYDps">(w, gyro_y);
    w.int32_field<"gyroZ">(m.gyro_z);
    derived_field<"gyroZDps">(w, gyro_z);
    derived_field<"gyro_x_dps">(w, gyro_x);
    derived_field<"gyro_y_dps">(w, gyro_y);
    derived_field<"gyro_z_dps">(w, gyro_z);
    // The raw fields come after every derived key because 'r' sorts after 'g'.
    w.int32_field<"rawAccX">(m.raw_acc_x);
    w.int32_field<"rawAccY">(m.raw_acc_y);
    w.int32_field<"rawAccZ">(m.raw_acc_z);
    w.int32_field<"rawGyroX">(m.raw_gyro_x);
    w.int32_field<"rawGyroY">(m.raw_gyro_y);
    w.int32_field<"rawGyroZ">(m.raw_gyro_z);
}

static void write_fields(ProtoJsonWriter& w, const PressureData& m) {
    w.int32_array_field<"pressure">(m.pressure);
    w.int32_array_field<"rawPressure">(m.raw_pressure);
}

static void write_fields(ProtoJsonWriter& w, const ShearData& m) {
    // The raw arrays come before the shearForce arrays because 'r' sorts before 's'.
    w.int32_array_field<"rawShearX">(m.raw_shear_x);
    w.int32_array_field<"rawShearY">(m.raw_shear_y);
    w.int32_array_field<"shearForceX">(m.shear_force_x);
    w.int32_array_field<"shearForceY">(m.shear_force_y);
}

static void write_fields(ProtoJsonWriter& w, const SensorData& m) {
    // batteryData leads because 'b' sorts first, and deviceId follows ahead of imuData because 'd'
    // precedes 'i'.
    w.message_field<"batteryData">(m.battery_data);
    w.enum_field<"deviceId">(m.device_id);
    w.message_field<"imuData">(m.imu_data);
    w.message_field<"pressureData">(m.pressure_data);
    w.uint32_field<"seqNum">(m.seq_num);
    w.message_field<"shearData">(m.shear_data);
    w.uint32_field<"timestampMs">(m.timestamp_ms);
}

static void write_fields(ProtoJsonWriter& w, const DeviceEvent& m) {
    w.uint32_field<"timestampMs">(m.timestamp_ms);
    w.enum_field<"type">(m.type);
}

static void write_fields(ProtoJsonWriter& w, const OtaResp& m) {
    w.uint32_field<"offset">(m.offset);
    w.enum_field<"result">(m.result);
    w.enum_field<"state">(m.state);
}

// Bytewise key order puts errCode between deviceStatus and factoryConfig, far from its field
// number 2, and puts msgId in the middle rather than first.
static void write_fields(ProtoJsonWriter& w, const InsoleResp& m) {
    w.message_field<"batteryData">(m.battery_data);
    w.message_field<"deviceEvent">(m.device_event);
    w.message_field<"deviceInfo">(m.device_info);
    w.message_field<"deviceStatus">(m.device_status);
    w.enum_field<"errCode">(m.err_code);
    w.message_field<"factoryConfig">(m.factory_config);
    w.uint32_field<"msgId">(m.msg_id);
    w.message_field<"otaResp">(m.ota_resp);
    w.message_field<"runtimeInfo">(m.runtime_info);
    w.message_field<"sensorConfig">(m.sensor_config);
    w.message_field<"sensorData">(m.sensor_data);
}

// Unlike the request renderer, this one takes its top-level members from a write_fields overload
// and only brackets them with the object delimiters. Any unnamed enum, however deeply nested, is
// reported through finish().
Expected<std::string_view, InvalidVariant> render_insole_resp_json(const InsoleResp& message, TextBuffer& out) {
    ProtoJsonWriter writer(out);
    writer.json().begin_object();
    write_fields(writer, message);
    writer.json().end_object();
    return writer.finish();
}

}  // namespace zris::json
