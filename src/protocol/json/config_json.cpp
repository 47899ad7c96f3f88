/*
 * Writes the JSON members of the configuration messages that both requests and responses carry.
 * The two exported overloads, for SensorConfig and FactoryConfig, are what the request and
 * response renderers call; the file-local overloads cover the offsets and per-sensor configs
 * nested inside them. Each overload only emits members, so its caller opens and closes the
 * enclosing object.
 */
#include "protocol/json/config_json.h"

namespace zris::json {

// Fields go in bytewise order of their JSON keys, which is not their field-number order.

static void write_fields(ProtoJsonWriter& w, const ImuOffset& m) {
    w.int32_field<"accOffsetX">(m.acc_offset_x);
    w.int32_field<"accOffsetY">(m.acc_offset_y);
    w.int32_field<"accOffsetZ">(m.acc_offset_z);
    w.int32_field<"gyroOffsetX">(m.gyro_offset_x);
    w.int32_field<"gyroOffsetY">(m.gyro_offset_y);
    w.int32_field<"gyroOffsetZ">(m.gyro_offset_z);
}

// accSubscription and gyroSubscription lead because 'a' and 'g' precede 'i'; imuOffset comes
// before mode because 'i' precedes 'm'.
static void write_fields(ProtoJsonWriter& w, const ImuConfig& m) {
    w.bool_field<"accSubscription">(m.acc_subscription);
    w.bool_field<"gyroSubscription">(m.gyro_subscription);
    w.message_field<"imuOffset">(m.imu_offset);
    w.enum_field<"mode">(m.mode);
    w.uint32_field<"sampleRateHz">(m.sample_rate_hz);
}

static void write_fields(ProtoJsonWriter& w, const PressureConfig& m) {
    w.enum_field<"mode">(m.mode);
    w.uint32_field<"sampleRateHz">(m.sample_rate_hz);
    w.bool_field<"subscription">(m.subscription);
}

static void write_fields(ProtoJsonWriter& w, const ShearOffset& m) {
    w.int32_field<"shearOffsetX">(m.shear_offset_x);
    w.int32_field<"shearOffsetY">(m.shear_offset_y);
}

static void write_fields(ProtoJsonWriter& w, const ShearConfig& m) {
    w.enum_field<"mode">(m.mode);
    w.uint32_field<"sampleRateHz">(m.sample_rate_hz);
    // sampleRateHz precedes shearOffset because 'a' sorts before 'h' at the second byte, and
    // shearOffset precedes subscription because 'h' sorts before 'u'.
    w.message_field<"shearOffset">(m.shear_offset);
    w.bool_field<"subscription">(m.subscription);
}

// Here bytewise key order happens to match the field numbering imu 1, pressure 2, shear 3.
void write_fields(ProtoJsonWriter& w, const SensorConfig& m) {
    w.message_field<"imuConfig">(m.imu_config);
    w.message_field<"pressureConfig">(m.pressure_config);
    w.message_field<"shearConfig">(m.shear_config);
}

// macAddress goes before modelName because the keys differ at the second byte, where 'a' sorts
// before 'o'.
void write_fields(ProtoJsonWriter& w, const FactoryConfig& m) {
    w.enum_field<"deviceId">(m.device_id);
    w.string_field<"factoryKey">(m.factory_key);
    w.string_field<"macAddress">(m.mac_address);
    w.string_field<"modelName">(m.model_name);
    w.string_field<"serialNumber">(m.serial_number);
}

}  // namespace zris::json
