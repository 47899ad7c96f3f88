// Field layouts of every message on the link, in both directions. Each message has one
// merge_field (decoding: field number -> member, with the "Message.field" text its errors carry)
// and one encode_fields (encoding, in ascending field order). Unlisted fields are skipped.

#include "protocol/insole_req.h"
#include "protocol/insole_resp.h"
#include "protocol/proto_wire.h"

namespace zris::proto {

// ---- Messages shared by requests and responses ------------------------------------------------

static bool merge_field(Decoder& d, Key k, ImuOffset& m) {
    // Each case passes on the decoder's result for that one field. The number here and the number
    // given for the same member in encode_fields below must agree; if they differ, a value written
    // into one member reads back into another.
    switch (k.field()) {
        case 1: return d.field(k, "ImuOffset.acc_offset_x", m.acc_offset_x);
        case 2: return d.field(k, "ImuOffset.acc_offset_y", m.acc_offset_y);
        case 3: return d.field(k, "ImuOffset.acc_offset_z", m.acc_offset_z);
        case 4: return d.field(k, "ImuOffset.gyro_offset_x", m.gyro_offset_x);
        case 5: return d.field(k, "ImuOffset.gyro_offset_y", m.gyro_offset_y);
        case 6: return d.field(k, "ImuOffset.gyro_offset_z", m.gyro_offset_z);
        // The result of skip is returned as well, so a field this layout does not list still fails
        // the decode when skipping it fails.
        default: return d.skip(k);
    }
}
// Templated on the encoder, so the same ordered list of calls serves any type E offering the calls
// these layouts use: int32, boolean, uint32, uint64, float32, string, bytes, enumeration, message
// and packed.
template <class E>
static void encode_fields(E& e, const ImuOffset& m) {
    // The six offsets keep numbers 1 to 6 in the x, y, z order used by merge_field above, acc
    // before gyro.
    e.int32(1, m.acc_offset_x);
    e.int32(2, m.acc_offset_y);
    e.int32(3, m.acc_offset_z);
    e.int32(4, m.gyro_offset_x);
    e.int32(5, m.gyro_offset_y);
    e.int32(6, m.gyro_offset_z);
}

// Each nested message in this file has its layout placed before every layout that holds it; here
// imu_offset at 5 uses the ImuOffset layout just above.
static bool merge_field(Decoder& d, Key k, ImuConfig& m) {
    switch (k.field()) {
        case 1: return d.field(k, "ImuConfig.acc_subscription", m.acc_subscription);
        case 2: return d.field(k, "ImuConfig.gyro_subscription", m.gyro_subscription);
        case 3: return d.field(k, "ImuConfig.sample_rate_hz", m.sample_rate_hz);
        // The same d.field call serves every member type in these layouts, so the type of the
        // member passed decides how its value is read.
        case 4: return d.field(k, "ImuConfig.mode", m.mode);
        case 5: return d.field(k, "ImuConfig.imu_offset", m.imu_offset);
        default: return d.skip(k);
    }
}
template <class E>
static void encode_fields(E& e, const ImuConfig& m) {
    // The two subscriptions are booleans at 1 and 2; mode goes through enumeration, not uint32,
    // although both carry a number.
    e.boolean(1, m.acc_subscription);
    e.boolean(2, m.gyro_subscription);
    e.uint32(3, m.sample_rate_hz);
    e.enumeration(4, m.mode);
    e.message(5, m.imu_offset);
}

// PressureConfig uses numbers 1 to 3 for subscription, rate and mode, the same numbers ShearConfig
// uses for its matching members.
static bool merge_field(Decoder& d, Key k, PressureConfig& m) {
    switch (k.field()) {
        case 1: return d.field(k, "PressureConfig.subscription", m.subscription);
        case 2: return d.field(k, "PressureConfig.sample_rate_hz", m.sample_rate_hz);
        case 3: return d.field(k, "PressureConfig.mode", m.mode);
        default: return d.skip(k);
    }
}
template <class E>
static void encode_fields(E& e, const PressureConfig& m) {
    e.boolean(1, m.subscription);
    e.uint32(2, m.sample_rate_hz);
    e.enumeration(3, m.mode);
}

// ShearOffset has only x and y, at 1 and 2; any other number falls through to skip.
static bool merge_field(Decoder& d, Key k, ShearOffset& m) {
    switch (k.field()) {
        case 1: return d.field(k, "ShearOffset.shear_offset_x", m.shear_offset_x);
        case 2: return d.field(k, "ShearOffset.shear_offset_y", m.shear_offset_y);
        default: return d.skip(k);
    }
}
template <class E>
static void encode_fields(E& e, const ShearOffset& m) {
    e.int32(1, m.shear_offset_x);
    e.int32(2, m.shear_offset_y);
}

// ShearConfig repeats PressureConfig's numbers 1 to 3 for the same three members and adds its
// nested offset at 4.
static bool merge_field(Decoder& d, Key k, ShearConfig& m) {
    switch (k.field()) {
        case 1: return d.field(k, "ShearConfig.subscription", m.subscription);
        case 2: return d.field(k, "ShearConfig.sample_rate_hz", m.sample_rate_hz);
        case 3: return d.field(k, "ShearConfig.mode", m.mode);
        case 4: return d.field(k, "ShearConfig.shear_offset", m.shear_offset);
        default: return d.skip(k);
    }
}
template <class E>
static void encode_fields(E& e, const ShearConfig& m) {
    e.boolean(1, m.subscription);
    e.uint32(2, m.sample_rate_hz);
    e.enumeration(3, m.mode);
    e.message(4, m.shear_offset);
}

// SensorConfig nests the three sensor configs at 1 to 3. This one layout is used by InsoleResp at
// 13 and by InsoleReq at 30 as set_sensor_config.
static bool merge_field(Decoder& d, Key k, SensorConfig& m) {
    switch (k.field()) {
        case 1: return d.field(k, "SensorConfig.imu_config", m.imu_config);
        case 2: return d.field(k, "SensorConfig.pressure_config", m.pressure_config);
        case 3: return d.field(k, "SensorConfig.shear_config", m.shear_config);
        default: return d.skip(k);
    }
}
template <class E>
static void encode_fields(E& e, const SensorConfig& m) {
    e.message(1, m.imu_config);
    e.message(2, m.pressure_config);
    e.message(3, m.shear_config);
}

// Numbers 5 and 6 are not listed, so factory_key sits at 7 on both sides. A message carrying 5 or
// 6 decodes them through skip, and encode_fields never writes them.
static bool merge_field(Decoder& d, Key k, FactoryConfig& m) {
    switch (k.field()) {
        case 1: return d.field(k, "FactoryConfig.serial_number", m.serial_number);
        case 2: return d.field(k, "FactoryConfig.device_id", m.device_id);
        case 3: return d.field(k, "FactoryConfig.model_name", m.model_name);
        case 4: return d.field(k, "FactoryConfig.mac_address", m.mac_address);
        case 7: return d.field(k, "FactoryConfig.factory_key", m.factory_key);
        default: return d.skip(k);
    }
}
template <class E>
static void encode_fields(E& e, const FactoryConfig& m) {
    // device_id is the one enumeration here; the other four members are strings.
    e.string(1, m.serial_number);
    e.enumeration(2, m.device_id);
    e.string(3, m.model_name);
    e.string(4, m.mac_address);
    e.string(7, m.factory_key);
}

// ---- Response messages ---------------------------------------------------------------------------

static bool merge_field(Decoder& d, Key k, DeviceInfo& m) {
    // DeviceInfo puts device_id at 1 and serial_number at 2, the reverse of FactoryConfig, so the
    // same member names do not share numbers across the two layouts.
    switch (k.field()) {
        case 1: return d.field(k, "DeviceInfo.device_id", m.device_id);
        case 2: return d.field(k, "DeviceInfo.serial_number", m.serial_number);
        case 3: return d.field(k, "DeviceInfo.product_id", m.product_id);
        case 4: return d.field(k, "DeviceInfo.model_name", m.model_name);
        case 5: return d.field(k, "DeviceInfo.fw_version", m.fw_version);
        case 6: return d.field(k, "DeviceInfo.hw_version", m.hw_version);
        case 7: return d.field(k, "DeviceInfo.git_commit", m.git_commit);
        case 8: return d.field(k, "DeviceInfo.mac", m.mac);
        default: return d.skip(k);
    }
}
template <class E>
static void encode_fields(E& e, const DeviceInfo& m) {
    // product_id is the only integer member; the other members after device_id are strings,
    // numbered 2 and 4 to 8.
    e.enumeration(1, m.device_id);
    e.string(2, m.serial_number);
    e.uint32(3, m.product_id);
    e.string(4, m.model_name);
    e.string(5, m.fw_version);
    e.string(6, m.hw_version);
    e.string(7, m.git_commit);
    e.string(8, m.mac);
}

// boot_time and uptime_ms are the only 64-bit members among the response layouts in this file.
static bool merge_field(Decoder& d, Key k, RuntimeInfo& m) {
    switch (k.field()) {
        case 1: return d.field(k, "RuntimeInfo.boot_time", m.boot_time);
        case 2: return d.field(k, "RuntimeInfo.uptime_ms", m.uptime_ms);
        default: return d.skip(k);
    }
}
template <class E>
static void encode_fields(E& e, const RuntimeInfo& m) {
    e.uint64(1, m.boot_time);
    e.uint64(2, m.uptime_ms);
}

// BatteryData has one layout, used both directly in InsoleResp at 12 and inside SensorData at 20.
static bool merge_field(Decoder& d, Key k, BatteryData& m) {
    switch (k.field()) {
        case 1: return d.field(k, "BatteryData.battery_pct", m.battery_pct);
        case 2: return d.field(k, "BatteryData.voltage_mv", m.voltage_mv);
        case 3: return d.field(k, "BatteryData.status", m.status);
        default: return d.skip(k);
    }
}
template <class E>
static void encode_fields(E& e, const BatteryData& m) {
    e.uint32(1, m.battery_pct);
    e.uint32(2, m.voltage_mv);
    e.enumeration(3, m.status);
}

// Four booleans at 1 to 4 come before the uint32 flags word at 5.
static bool merge_field(Decoder& d, Key k, DeviceStatus& m) {
    switch (k.field()) {
        case 1: return d.field(k, "DeviceStatus.is_wearing", m.is_wearing);
        case 2: return d.field(k, "DeviceStatus.imu_calibrated", m.imu_calibrated);
        case 3: return d.field(k, "DeviceStatus.pressure_calibrated", m.pressure_calibrated);
        case 4: return d.field(k, "DeviceStatus.shear_calibrated", m.shear_calibrated);
        case 5: return d.field(k, "DeviceStatus.hardware_error_flags", m.hardware_error_flags);
        default: return d.skip(k);
    }
}
template <class E>
static void encode_fields(E& e, const DeviceStatus& m) {
    e.boolean(1, m.is_wearing);
    e.boolean(2, m.imu_calibrated);
    e.boolean(3, m.pressure_calibrated);
    e.boolean(4, m.shear_calibrated);
    e.uint32(5, m.hardware_error_flags);
}

// Numbers 1 to 6 and the raw readings at 7 to 12 both run x, y, z with acc before gyro; the two
// scales close the list at 13 and 14.
static bool merge_field(Decoder& d, Key k, ImuData& m) {
    switch (k.field()) {
        case 1: return d.field(k, "ImuData.acc_x", m.acc_x);
        case 2: return d.field(k, "ImuData.acc_y", m.acc_y);
        case 3: return d.field(k, "ImuData.acc_z", m.acc_z);
        case 4: return d.field(k, "ImuData.gyro_x", m.gyro_x);
        case 5: return d.field(k, "ImuData.gyro_y", m.gyro_y);
        case 6: return d.field(k, "ImuData.gyro_z", m.gyro_z);
        case 7: return d.field(k, "ImuData.raw_acc_x", m.raw_acc_x);
        case 8: return d.field(k, "ImuData.raw_acc_y", m.raw_acc_y);
        case 9: return d.field(k, "ImuData.raw_acc_z", m.raw_acc_z);
        case 10: return d.field(k, "ImuData.raw_gyro_x", m.raw_gyro_x);
        case 11: return d.field(k, "ImuData.raw_gyro_y", m.raw_gyro_y);
        case 12: return d.field(k, "ImuData.raw_gyro_z", m.raw_gyro_z);
        case 13: return d.field(k, "ImuData.acc_scale", m.acc_scale);
        case 14: return d.field(k, "ImuData.gyro_scale", m.gyro_scale);
        default: return d.skip(k);
    }
}
template <class E>
static void encode_fields(E& e, const ImuData& m) {
    e.int32(1, m.acc_x);
    e.int32(2, m.acc_y);
    e.int32(3, m.acc_z);
    e.int32(4, m.gyro_x);
    e.int32(5, m.gyro_y);
    e.int32(6, m.gyro_z);
    e.int32(7, m.raw_acc_x);
    e.int32(8, m.raw_acc_y);
    e.int32(9, m.raw_acc_z);
    e.int32(10, m.raw_gyro_x);
    e.int32(11, m.raw_gyro_y);
    e.int32(12, m.raw_gyro_z);
    // acc_scale and gyro_scale are the only float32 members in these layouts.
    e.float32(13, m.acc_scale);
    e.float32(14, m.gyro_scale);
}

// Both members are sequences. On the encoding side each one is a single packed call at its number,
// not one call per element.
static bool merge_field(Decoder& d, Key k, PressureData& m) {
    switch (k.field()) {
        case 1: return d.field(k, "PressureData.pressure", m.pressure);
        case 2: return d.field(k, "PressureData.raw_pressure", m.raw_pressure);
        default: return d.skip(k);
    }
}
template <class E>
static void encode_fields(E& e, const PressureData& m) {
    e.packed(1, m.pressure);
    e.packed(2, m.raw_pressure);
}

// Four sequences at 1 to 4: the forces, then the raw values, x before y in each pair.
static bool merge_field(Decoder& d, Key k, ShearData& m) {
    switch (k.field()) {
        case 1: return d.field(k, "ShearData.shear_force_x", m.shear_force_x);
        case 2: return d.field(k, "ShearData.shear_force_y", m.shear_force_y);
        case 3: return d.field(k, "ShearData.raw_shear_x", m.raw_shear_x);
        case 4: return d.field(k, "ShearData.raw_shear_y", m.raw_shear_y);
        default: return d.skip(k);
    }
}
template <class E>
static void encode_fields(E& e, const ShearData& m) {
    e.packed(1, m.shear_force_x);
    e.packed(2, m.shear_force_y);
    e.packed(3, m.raw_shear_x);
    e.packed(4, m.raw_shear_y);
}

// The numbers jump from 3 to 10 and from 12 to 20. Numbers in the gaps decode through skip and are
// never written.
static bool merge_field(Decoder& d, Key k, SensorData& m) {
    switch (k.field()) {
        case 1: return d.field(k, "SensorData.device_id", m.device_id);
        case 2: return d.field(k, "SensorData.timestamp_ms", m.timestamp_ms);
        case 3: return d.field(k, "SensorData.seq_num", m.seq_num);
        case 10: return d.field(k, "SensorData.imu_data", m.imu_data);
        case 11: return d.field(k, "SensorData.pressure_data", m.pressure_data);
        case 12: return d.field(k, "SensorData.shear_data", m.shear_data);
        case 20: return d.field(k, "SensorData.battery_data", m.battery_data);
        default: return d.skip(k);
    }
}
template <class E>
static void encode_fields(E& e, const SensorData& m) {
    e.enumeration(1, m.device_id);
    // timestamp_ms here is uint32, while InsoleReq carries its timestamp_ms as uint64.
    e.uint32(2, m.timestamp_ms);
    e.uint32(3, m.seq_num);
    e.message(10, m.imu_data);
    e.message(11, m.pressure_data);
    e.message(12, m.shear_data);
    e.message(20, m.battery_data);
}

// DeviceEvent pairs a uint32 timestamp at 1 with an enumeration type at 2.
static bool merge_field(Decoder& d, Key k, DeviceEvent& m) {
    switch (k.field()) {
        case 1: return d.field(k, "DeviceEvent.timestamp_ms", m.timestamp_ms);
        case 2: return d.field(k, "DeviceEvent.type", m.type);
        default: return d.skip(k);
    }
}
template <class E>
static void encode_fields(E& e, const DeviceEvent& m) {
    e.uint32(1, m.timestamp_ms);
    e.enumeration(2, m.type);
}

// state and result are both enumerations, on either side of the uint32 offset at 2.
static bool merge_field(Decoder& d, Key k, OtaResp& m) {
    switch (k.field()) {
        case 1: return d.field(k, "OtaResp.state", m.state);
        case 2: return d.field(k, "OtaResp.offset", m.offset);
        case 3: return d.field(k, "OtaResp.result", m.result);
        default: return d.skip(k);
    }
}
template <class E>
static void encode_fields(E& e, const OtaResp& m) {
    e.enumeration(1, m.state);
    e.uint32(2, m.offset);
    e.enumeration(3, m.result);
}

// After msg_id at 1 and err_code at 2, every member from 10 on is a nested message. Each one is
// read through d.field with no per-message code in this switch.
static bool merge_field(Decoder& d, Key k, InsoleResp& m) {
    switch (k.field()) {
        case 1: return d.field(k, "InsoleResp.msg_id", m.msg_id);
        case 2: return d.field(k, "InsoleResp.err_code", m.err_code);
        case 10: return d.field(k, "InsoleResp.device_info", m.device_info);
        case 11: return d.field(k, "InsoleResp.runtime_info", m.runtime_info);
        case 12: return d.field(k, "InsoleResp.battery_data", m.battery_data);
        case 13: return d.field(k, "InsoleResp.sensor_config", m.sensor_config);
        case 14: return d.field(k, "InsoleResp.device_status", m.device_status);
        case 15: return d.field(k, "InsoleResp.factory_config", m.factory_config);
        case 30: return d.field(k, "InsoleResp.sensor_data", m.sensor_data);
        case 31: return d.field(k, "InsoleResp.device_event", m.device_event);
        case 50: return d.field(k, "InsoleResp.ota_resp", m.ota_resp);
        default: return d.skip(k);
    }
}
template <class E>
static void encode_fields(E& e, const InsoleResp& m) {
    // Every member after err_code is written through message, including sensor_data at 30 and
    // ota_resp at 50.
    e.uint32(1, m.msg_id);
    e.enumeration(2, m.err_code);
    e.message(10, m.device_info);
    e.message(11, m.runtime_info);
    e.message(12, m.battery_data);
    e.message(13, m.sensor_config);
    e.message(14, m.device_status);
    e.message(15, m.factory_config);
    e.message(30, m.sensor_data);
    e.message(31, m.device_event);
    e.message(50, m.ota_resp);
}

// ---- Request messages ----------------------------------------------------------------------------

static bool merge_field(Decoder& d, Key k, StreamControl& m) {
    // StreamControl has a single member, so any other number goes straight to skip.
    switch (k.field()) {
        case 1: return d.field(k, "StreamControl.command", m.command);
        default: return d.skip(k);
    }
}
template <class E>
static void encode_fields(E& e, const StreamControl& m) {
    e.enumeration(1, m.command);
}

// reserved_bytes at 4 is bytes, and reserved_5 and reserved_6 are uint32. All three are read and
// written like the other members.
static bool merge_field(Decoder& d, Key k, OtaCommand& m) {
    switch (k.field()) {
        case 1: return d.field(k, "OtaCommand.cmd", m.cmd);
        case 2: return d.field(k, "OtaCommand.fw_size", m.fw_size);
        case 3: return d.field(k, "OtaCommand.fw_crc32", m.fw_crc32);
        case 4: return d.field(k, "OtaCommand.reserved_bytes", m.reserved_bytes);
        case 5: return d.field(k, "OtaCommand.reserved_5", m.reserved_5);
        case 6: return d.field(k, "OtaCommand.reserved_6", m.reserved_6);
        default: return d.skip(k);
    }
}
template <class E>
static void encode_fields(E& e, const OtaCommand& m) {
    e.enumeration(1, m.cmd);
    e.uint32(2, m.fw_size);
    e.uint32(3, m.fw_crc32);
    e.bytes(4, m.reserved_bytes);
    e.uint32(5, m.reserved_5);
    e.uint32(6, m.reserved_6);
}

// OtaData carries its chunk as bytes at 2, beside the uint32 offset, packet_index and crc32 and
// the boolean is_last.
static bool merge_field(Decoder& d, Key k, OtaData& m) {
    switch (k.field()) {
        case 1: return d.field(k, "OtaData.offset", m.offset);
        case 2: return d.field(k, "OtaData.data", m.data);
        case 3: return d.field(k, "OtaData.is_last", m.is_last);
        case 4: return d.field(k, "OtaData.packet_index", m.packet_index);
        case 5: return d.field(k, "OtaData.crc32", m.crc32);
        default: return d.skip(k);
    }
}
template <class E>
static void encode_fields(E& e, const OtaData& m) {
    e.uint32(1, m.offset);
    e.bytes(2, m.data);
    e.boolean(3, m.is_last);
    e.uint32(4, m.packet_index);
    e.uint32(5, m.crc32);
}

static bool merge_field(Decoder& d, Key k, InsoleReq& m) {
    switch (k.field()) {
        case 1: return d.field(k, "InsoleReq.msg_id", m.msg_id);
        case 2: return d.field(k, "InsoleReq.timestamp_ms", m.timestamp_ms);
        // The request flags at 10 to 15 use the same numbers as InsoleResp's nested messages for
        // the same data, from get_device_info and device_info at 10 to get_factory_config and
        // factory_config at 15.
        case 10: return d.field(k, "InsoleReq.get_device_info", m.get_device_info);
        case 11: return d.field(k, "InsoleReq.get_runtime_info", m.get_runtime_info);
        case 12: return d.field(k, "InsoleReq.get_battery", m.get_battery);
        case 13: return d.field(k, "InsoleReq.get_sensor_config", m.get_sensor_config);
        case 14: return d.field(k, "InsoleReq.get_device_status", m.get_device_status);
        case 15: return d.field(k, "InsoleReq.get_factory_config", m.get_factory_config);
        // set_sensor_config and set_factory_config reuse the SensorConfig and FactoryConfig
        // layouts, which InsoleResp uses at 13 and 15.
        case 30: return d.field(k, "InsoleReq.set_sensor_config", m.set_sensor_config);
        case 31: return d.field(k, "InsoleReq.stream_control", m.stream_control);
        case 32: return d.field(k, "InsoleReq.set_factory_config", m.set_factory_config);
        case 50: return d.field(k, "InsoleReq.ota_command", m.ota_command);
        case 51: return d.field(k, "InsoleReq.ota_data", m.ota_data);
        default: return d.skip(k);
    }
}
template <class E>
static void encode_fields(E& e, const InsoleReq& m) {
    e.uint32(1, m.msg_id);
    // timestamp_ms is uint64 here, unlike the uint32 timestamps inside SensorData and DeviceEvent.
    e.uint64(2, m.timestamp_ms);
    e.boolean(10, m.get_device_info);
    e.boolean(11, m.get_runtime_info);
    e.boolean(12, m.get_battery);
    e.boolean(13, m.get_sensor_config);
    e.boolean(14, m.get_device_status);
    e.boolean(15, m.get_factory_config);
    e.message(30, m.set_sensor_config);
    e.message(31, m.stream_control);
    e.message(32, m.set_factory_config);
    e.message(50, m.ota_command);
    e.message(51, m.ota_data);
}

// A default Msg is built inside the Expected before any byte is read, so merge_all fills members
// field by field. A member that no field names keeps its default value.
template <class Msg>
static Expected<Msg, DecodeError> decode(std::span<const uint8_t> payload) {
    // Decoded in place and returned by name, so the large message is never moved.
    Expected<Msg, DecodeError> result(std::in_place);
    // The decoder reads from the first payload byte up to one past the last; an empty span gives
    // it equal begin and end.
    Decoder decoder(payload.data(), payload.data() + payload.size());
    // The error is taken out of the decoder only when merging fails. On success the filled message
    // is returned as it stands.
    if (!decoder.merge_all(*result)) result.set_error(decoder.take_error());
    return result;
}

}  // namespace zris::proto

namespace zris {

// The two public decoders share decode above and differ only in the message type they name.
Expected<InsoleResp, DecodeError> decode_insole_resp(std::span<const uint8_t> payload) {
    return proto::decode<InsoleResp>(payload);
}

// Encoding writes into the caller's vector through proto::encode_message; the field order comes
// from the encode_fields layouts above.
void encode_insole_resp(const InsoleResp& message, std::vector<uint8_t>& out) { proto::encode_message(message, out); }

Expected<InsoleReq, DecodeError> decode_insole_req(std::span<const uint8_t> payload) {
    return proto::decode<InsoleReq>(payload);
}

void encode_insole_req(const InsoleReq& request, std::vector<uint8_t>& out) { proto::encode_message(request, out); }

}  // namespace zris
