/*
 * Turns raw notification bytes into the kit's sample records and callbacks, and separately
 * rebuilds the kit's request and response structs as the library's generated messages.
 * LibprotobufPipeline keeps two pieces of state across receive calls: buffer_, which holds any
 * unfinished frame, and message_, which each parse attempt overwrites. Within one receive call,
 * frames are handled in arrival order, and dispatch runs once for each frame whose checksum and
 * parse both succeed. Callbacks therefore fire synchronously inside receive. The conversion half
 * keeps no state: to_library visits each present optional part and passes it to a fill overload or
 * sets its fields inline, while as() carries enums across by their numeric value.
 */
#pragma once
// Everything the project does through the reference protocol-buffers library, whose schema is
// insole.proto, in one place:
// - the kit's messages as the library's messages, field by field by name, for the differential test;
// - the receive path a host developer would write in an afternoon with the library, as the peer our
//   C receive path is measured against: one growable buffer each notification is appended to, a
//   scan for the magic, a table-driven bytewise CRC-16 over each complete frame, ParseFromArray into
//   one reused message, the same four records and callbacks as the kit, and the consumed bytes
//   erased at the end of each call.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "insole.pb.h"
#include "common/byte_order.h"
#include "protocol/insole_req.h"
#include "protocol/insole_resp.h"
#include "protocol/sensor_values.h"
#include "ro_zirazi_dor.h"

namespace libprotobuf_peer {

namespace pb = zris_bench;

// ---- The receive pipeline ----


struct PipelineCallbacks {
    // Each pointer defaults to null. Pressure, shear and IMU records are built only when their
    // pointer is set, while the battery pointer is checked inside notify_battery.
    ZrisPressureCallback pressure = nullptr;
    ZrisShearCallback shear = nullptr;
    ZrisImuCallback imu = nullptr;
    ZrisBatteryCallback battery = nullptr;
};

// Use one instance per byte stream, because buffer_ carries a split frame from one receive call to
// the next; feeding two devices' bytes into one instance would mix their frames.
class LibprotobufPipeline {
public:
    // Stores the device_id pointer as given, without copying the string, and passes that same
    // pointer to every callback. The string must stay valid for as long as receive can be called.
    LibprotobufPipeline(const char* device_id, PipelineCallbacks callbacks)
        : device_id_(device_id), callbacks_(callbacks) {}

    // Appends the notification, then walks the buffer with the offset at. Each step skips one
    // byte, stops to wait for more data, or consumes a whole frame. Example: a 110-byte v1 frame
    // (8-byte header, 100-byte payload, 2-byte checksum) split 60 + 50 across two calls stops at
    // the frame-length check on the first call and is dispatched on the second.
    void receive(const uint8_t* data, size_t len) {
        buffer_.insert(buffer_.end(), data, data + len);
        size_t at = 0;
        // Eight bytes are the least that hold the magic, the version byte at offset 4 and the
        // little-endian length at offsets 6 and 7. All of these are read before the full header
        // size is known.
        while (buffer_.size() - at >= HEADER_V1) {
            const uint8_t* start = buffer_.data() + at;
            if (std::memcmp(start, MAGIC, sizeof MAGIC) != 0) {
                ++at;  // resynchronise one byte at a time
                continue;
            }
            // A version byte of 2 selects the 11-byte header; any other value is read with the
            // 8-byte layout.
            size_t header = start[4] == 2 ? HEADER_V2 : HEADER_V1;
            // This matters only for the longer header: a v2 frame whose header has not fully
            // arrived waits here instead of being misread.
            if (buffer_.size() - at < header) break;
            size_t payload_len = zris::load_le16(start + 6);
            // A length above 16384 is treated as a false magic match, so the scan moves on by one
            // byte instead of waiting for a frame that size.
            if (payload_len > MAX_PAYLOAD) {
                ++at;
                continue;
            }
            // A frame is the header, the payload and a two-byte checksum trailer, and the checksum
            // covers everything before the trailer. For a v2 header and a 40-byte payload this is
            // 11 + 40 + 2 = 53, with the checksum read from bytes 51 and 52.
            size_t frame_len = header + payload_len + 2;
            if (buffer_.size() - at < frame_len) break;
            uint16_t stored = zris::load_le16(start + frame_len - 2);
            // A frame that fails either the checksum or the parse is dropped whole: at still
            // advances by frame_len, so no callback fires and scanning resumes after its trailer.
            // ParseFromArray clears message_ first, so no field from an earlier frame reaches
            // dispatch.
            if (crc16(start, frame_len - 2) == stored &&
                message_.ParseFromArray(start + header, static_cast<int>(payload_len))) {
                dispatch();
            }
            at += frame_len;
        }
        // Removes only the consumed prefix. Afterwards the buffer starts either at a magic match
        // waiting for more bytes or with fewer than eight unscanned bytes. Erasing once per call,
        // not once per frame, keeps start pointing into unmoved storage during the loop.
        buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(at));
    }

    // Discards buffered bytes only. message_ keeps its last contents until the next parse attempt
    // clears it.
    void reset() { buffer_.clear(); }

private:
    static constexpr uint8_t MAGIC[4] = {'V', 'L', 'M', 'R'};
    static constexpr size_t HEADER_V1 = 8;
    static constexpr size_t HEADER_V2 = 11;
    static constexpr size_t MAX_PAYLOAD = 16384;

    // Built at compile time. Entry b is b shifted right eight times, xoring 0xA001 whenever the
    // bit shifted out is 1, so crc16 handles a whole byte with one table lookup instead of eight
    // bit steps.
    static constexpr std::array<uint16_t, 256> CRC_TABLE = [] {
        std::array<uint16_t, 256> table{};
        for (unsigned byte = 0; byte < 256; ++byte) {
            uint16_t crc = static_cast<uint16_t>(byte);
            for (int bit = 0; bit < 8; ++bit) crc = static_cast<uint16_t>(crc & 1 ? (crc >> 1) ^ 0xA001 : crc >> 1);
            table[byte] = crc;
        }
        return table;
    }();

    // Starts from 0xFFFF and, for each byte, picks a table entry from the low eight bits xored
    // with the byte, then xors it into the remaining high bits. No final xor is applied, so the
    // result is compared directly with the stored trailer. For len 0 the result is 0xFFFF.
    static uint16_t crc16(const uint8_t* bytes, size_t len) {
        uint16_t crc = 0xFFFF;
        for (size_t i = 0; i < len; ++i) crc = static_cast<uint16_t>((crc >> 8) ^ CRC_TABLE[(crc ^ bytes[i]) & 0xFF]);
        return crc;
    }

    // Saturates instead of wrapping: 40000 becomes 32767 and -40000 becomes -32768, so an
    // out-of-range axis keeps its sign in the 16-bit field.
    static int16_t clamp16(int32_t value) {
        return static_cast<int16_t>(std::clamp<int32_t>(value, std::numeric_limits<int16_t>::min(),
                                                        std::numeric_limits<int16_t>::max()));
    }

    // Copies at most N leading values into a fixed array and returns how many it copied. Extra
    // values are ignored, and slots past the count keep the zeros from the record's
    // value-initialisation. With three values and N of at least 3, the result is 3. The uint8_t
    // count holds N only while N is at most 255.
    template <size_t N, class Repeated>
    static uint8_t copy_leading(const Repeated& values, int32_t (&out)[N]) {
        size_t count = std::min(static_cast<size_t>(values.size()), N);
        std::copy_n(values.begin(), count, out);
        return static_cast<uint8_t>(count);
    }

    // Sensor-data parts are reported before a top-level battery part, and within sensor data in
    // the order pressure, shear, IMU, battery. One frame can therefore fire several callbacks.
    void dispatch() {
        if (message_.has_sensor_data()) {
            const pb::SensorData& sensor = message_.sensor_data();
            if (sensor.has_pressure_data() && callbacks_.pressure) notify_pressure(sensor);
            if (sensor.has_shear_data() && callbacks_.shear) notify_shear(sensor);
            if (sensor.has_imu_data() && callbacks_.imu) notify_imu(sensor);
            // The numeric id comes from the frame itself, whereas the string passed to the
            // callback is always the pipeline's device_id_.
            if (sensor.has_battery_data()) notify_battery(static_cast<uint8_t>(sensor.device_id()), sensor.battery_data());
        }
        if (message_.has_battery_data()) notify_battery(DEVICE_LEFT_ID, message_.battery_data());
    }

    void notify_pressure(const pb::SensorData& sensor) {
        PressureSample sample{};
        sample.seq_num = sensor.seq_num();
        sample.timestamp_ms = sensor.timestamp_ms();
        const auto& pressure = sensor.pressure_data();
        // An empty pressure list falls back to the raw list, so pressure_count is non-zero
        // whenever either list has values. raw_count reflects the raw list alone.
        const auto& main = pressure.pressure().empty() ? pressure.raw_pressure() : pressure.pressure();
        sample.pressure_count = copy_leading(main, sample.pressure);
        sample.raw_count = copy_leading(pressure.raw_pressure(), sample.raw_pressure);
        callbacks_.pressure(device_id_, &sample);
    }

    // Only the two force lists are copied, and the counts returned by copy_leading are not stored.
    // The raw shear lists in the message go unused here.
    void notify_shear(const pb::SensorData& sensor) {
        ShearSample sample{};
        sample.seq_num = sensor.seq_num();
        sample.timestamp_ms = sensor.timestamp_ms();
        copy_leading(sensor.shear_data().shear_force_x(), sample.shear_x);
        copy_leading(sensor.shear_data().shear_force_y(), sample.shear_y);
        callbacks_.shear(device_id_, &sample);
    }

    // The 16-bit axis fields are clamped copies, but the converted acceleration and angular-rate
    // values are computed from the unclamped 32-bit inputs.
    void notify_imu(const pb::SensorData& sensor) {
        const pb::ImuData& imu = sensor.imu_data();
        ImuSample sample{};
        sample.device_id = static_cast<uint8_t>(sensor.device_id());
        sample.timestamp_ms = sensor.timestamp_ms();
        sample.acc_x = clamp16(imu.acc_x());
        sample.acc_y = clamp16(imu.acc_y());
        sample.acc_z = clamp16(imu.acc_z());
        sample.gyro_x = clamp16(imu.gyro_x());
        sample.gyro_y = clamp16(imu.gyro_y());
        sample.gyro_z = clamp16(imu.gyro_z());
        sample.raw_acc_x = imu.raw_acc_x();
        sample.raw_acc_y = imu.raw_acc_y();
        sample.raw_acc_z = imu.raw_acc_z();
        sample.raw_gyro_x = imu.raw_gyro_x();
        sample.raw_gyro_y = imu.raw_gyro_y();
        sample.raw_gyro_z = imu.raw_gyro_z();
        // A zero scale is replaced by the kit's default, and the replaced value is both stored in
        // the record and used in the conversions below.
        sample.acc_scale = imu.acc_scale() == 0.0f ? zris::DEFAULT_ACC_SCALE : imu.acc_scale();
        sample.gyro_scale = imu.gyro_scale() == 0.0f ? zris::DEFAULT_GYRO_SCALE : imu.gyro_scale();
        sample.acc_x_mg = zris::acceleration_mg(imu.acc_x(), imu.raw_acc_x(), sample.acc_scale);
        sample.acc_y_mg = zris::acceleration_mg(imu.acc_y(), imu.raw_acc_y(), sample.acc_scale);
        sample.acc_z_mg = zris::acceleration_mg(imu.acc_z(), imu.raw_acc_z(), sample.acc_scale);
        sample.gyro_x_dps = zris::angular_rate_dps(imu.gyro_x(), sample.gyro_scale);
        sample.gyro_y_dps = zris::angular_rate_dps(imu.gyro_y(), sample.gyro_scale);
        sample.gyro_z_dps = zris::angular_rate_dps(imu.gyro_z(), sample.gyro_scale);
        callbacks_.imu(device_id_, &sample);
    }

    // Checks the callback itself because both dispatch paths call it without a guard. Values are
    // narrowed with plain casts, not clamped the way the IMU axes are.
    void notify_battery(uint8_t device_id, const pb::BatteryData& battery) {
        if (!callbacks_.battery) return;
        BatterySample sample{};
        sample.device_id = device_id;
        sample.battery_pct = static_cast<uint8_t>(battery.battery_pct());
        sample.voltage_mv = static_cast<uint16_t>(battery.voltage_mv());
        sample.status = static_cast<uint8_t>(battery.status());
        callbacks_.battery(device_id_, &sample);
    }

    static constexpr uint8_t DEVICE_LEFT_ID = 2;  // a battery answer names no side

    const char* device_id_;
    PipelineCallbacks callbacks_;
    std::vector<uint8_t> buffer_;
    // The records built from this message are local to the notify functions and passed by pointer.
    // A callback must copy anything it keeps after it returns.
    pb::InsoleResp message_;
};

// ---- The kit's messages as the library's messages, field by field by name ----

template <class To, class From>
To as(From value) {
    // Casts through int32_t, so an enum crosses by numeric value: a kit enumerator with value 3
    // becomes the library enumerator numbered 3, whatever either is named.
    return static_cast<To>(static_cast<int32_t>(value));
}

// Appends rather than replaces, so the destination must start empty, which holds for the fresh
// messages built below.
template <class Values>
void copy_values(const Values& values, google::protobuf::RepeatedField<int32_t>* out) {
    for (int32_t value : values) out->Add(value);
}

inline void fill(pb::ImuOffset& out, const zris::ImuOffset& in) {
    out.set_acc_offset_x(in.acc_offset_x);
    out.set_acc_offset_y(in.acc_offset_y);
    out.set_acc_offset_z(in.acc_offset_z);
    out.set_gyro_offset_x(in.gyro_offset_x);
    out.set_gyro_offset_y(in.gyro_offset_y);
    out.set_gyro_offset_z(in.gyro_offset_z);
}

// Each present config becomes a sub-message through mutable_, which marks it present even when all
// its values are zero. Absent parts leave the library message without that field.
inline void fill(pb::SensorConfig& out, const zris::SensorConfig& in) {
    if (in.imu_config) {
        auto& imu = *out.mutable_imu_config();
        imu.set_acc_subscription(in.imu_config->acc_subscription);
        imu.set_gyro_subscription(in.imu_config->gyro_subscription);
        imu.set_sample_rate_hz(in.imu_config->sample_rate_hz);
        imu.set_mode(as<pb::ImuMode>(in.imu_config->mode));
        if (in.imu_config->imu_offset) fill(*imu.mutable_imu_offset(), *in.imu_config->imu_offset);
    }
    if (in.pressure_config) {
        auto& pressure = *out.mutable_pressure_config();
        pressure.set_subscription(in.pressure_config->subscription);
        pressure.set_sample_rate_hz(in.pressure_config->sample_rate_hz);
        pressure.set_mode(as<pb::PressureMode>(in.pressure_config->mode));
    }
    if (in.shear_config) {
        auto& shear = *out.mutable_shear_config();
        shear.set_subscription(in.shear_config->subscription);
        shear.set_sample_rate_hz(in.shear_config->sample_rate_hz);
        shear.set_mode(as<pb::ShearMode>(in.shear_config->mode));
        // Both setters go through mutable_shear_offset, which returns the same sub-message on the
        // second call.
        if (in.shear_config->shear_offset) {
            shear.mutable_shear_offset()->set_shear_offset_x(in.shear_config->shear_offset->shear_offset_x);
            shear.mutable_shear_offset()->set_shear_offset_y(in.shear_config->shear_offset->shear_offset_y);
        }
    }
}

inline void fill(pb::FactoryConfig& out, const zris::FactoryConfig& in) {
    out.set_serial_number(in.serial_number);
    out.set_device_id(as<pb::DeviceId>(in.device_id));
    out.set_model_name(in.model_name);
    out.set_mac_address(in.mac_address);
    out.set_factory_key(in.factory_key);
}

inline void fill(pb::BatteryData& out, const zris::BatteryData& in) {
    out.set_battery_pct(in.battery_pct);
    out.set_voltage_mv(in.voltage_mv);
    out.set_status(as<pb::BatteryStatus>(in.status));
}

inline void fill(pb::ImuData& out, const zris::ImuData& in) {
    out.set_acc_x(in.acc_x);
    out.set_acc_y(in.acc_y);
    out.set_acc_z(in.acc_z);
    out.set_gyro_x(in.gyro_x);
    out.set_gyro_y(in.gyro_y);
    out.set_gyro_z(in.gyro_z);
    out.set_raw_acc_x(in.raw_acc_x);
    out.set_raw_acc_y(in.raw_acc_y);
    out.set_raw_acc_z(in.raw_acc_z);
    out.set_raw_gyro_x(in.raw_gyro_x);
    out.set_raw_gyro_y(in.raw_gyro_y);
    out.set_raw_gyro_z(in.raw_gyro_z);
    out.set_acc_scale(in.acc_scale);
    out.set_gyro_scale(in.gyro_scale);
}

// Repeated values are appended one by one in order, keeping duplicates and zeros, so each library
// list has the kit list's length.
inline void fill(pb::SensorData& out, const zris::SensorData& in) {
    out.set_device_id(as<pb::DeviceId>(in.device_id));
    out.set_timestamp_ms(in.timestamp_ms);
    out.set_seq_num(in.seq_num);
    if (in.imu_data) fill(*out.mutable_imu_data(), *in.imu_data);
    if (in.pressure_data) {
        auto& pressure = *out.mutable_pressure_data();
        copy_values(in.pressure_data->pressure, pressure.mutable_pressure());
        copy_values(in.pressure_data->raw_pressure, pressure.mutable_raw_pressure());
    }
    if (in.shear_data) {
        auto& shear = *out.mutable_shear_data();
        copy_values(in.shear_data->shear_force_x, shear.mutable_shear_force_x());
        copy_values(in.shear_data->shear_force_y, shear.mutable_shear_force_y());
        copy_values(in.shear_data->raw_shear_x, shear.mutable_raw_shear_x());
        copy_values(in.shear_data->raw_shear_y, shear.mutable_raw_shear_y());
    }
    if (in.battery_data) fill(*out.mutable_battery_data(), *in.battery_data);
}

// Returns a fresh message by value. Scalar fields are set unconditionally, and each optional part
// is set only when the kit's response has it.
inline pb::InsoleResp to_library(const zris::InsoleResp& in) {
    pb::InsoleResp out;
    out.set_msg_id(in.msg_id);
    out.set_err_code(as<pb::ErrorCode>(in.err_code));
    if (in.device_info) {
        auto& info = *out.mutable_device_info();
        info.set_device_id(as<pb::DeviceId>(in.device_info->device_id));
        info.set_serial_number(in.device_info->serial_number);
        info.set_product_id(in.device_info->product_id);
        info.set_model_name(in.device_info->model_name);
        info.set_fw_version(in.device_info->fw_version);
        info.set_hw_version(in.device_info->hw_version);
        info.set_git_commit(in.device_info->git_commit);
        info.set_mac(in.device_info->mac);
    }
    if (in.runtime_info) {
        out.mutable_runtime_info()->set_boot_time(in.runtime_info->boot_time);
        out.mutable_runtime_info()->set_uptime_ms(in.runtime_info->uptime_ms);
    }
    if (in.battery_data) fill(*out.mutable_battery_data(), *in.battery_data);
    if (in.sensor_config) fill(*out.mutable_sensor_config(), *in.sensor_config);
    if (in.device_status) {
        auto& status = *out.mutable_device_status();
        status.set_is_wearing(in.device_status->is_wearing);
        status.set_imu_calibrated(in.device_status->imu_calibrated);
        status.set_pressure_calibrated(in.device_status->pressure_calibrated);
        status.set_shear_calibrated(in.device_status->shear_calibrated);
        status.set_hardware_error_flags(in.device_status->hardware_error_flags);
    }
    if (in.factory_config) fill(*out.mutable_factory_config(), *in.factory_config);
    if (in.sensor_data) fill(*out.mutable_sensor_data(), *in.sensor_data);
    if (in.device_event) {
        out.mutable_device_event()->set_timestamp_ms(in.device_event->timestamp_ms);
        out.mutable_device_event()->set_type(as<pb::DeviceEventType>(in.device_event->type));
    }
    if (in.ota_resp) {
        out.mutable_ota_resp()->set_state(as<pb::OtaState>(in.ota_resp->state));
        out.mutable_ota_resp()->set_offset(in.ota_resp->offset);
        out.mutable_ota_resp()->set_result(as<pb::OtaResult>(in.ota_resp->result));
    }
    return out;
}

// The get_ flags are copied as booleans whether true or false. Only the optional parts below are
// set conditionally.
inline pb::InsoleReq to_library(const zris::InsoleReq& in) {
    pb::InsoleReq out;
    out.set_msg_id(in.msg_id);
    out.set_timestamp_ms(in.timestamp_ms);
    out.set_get_device_info(in.get_device_info);
    out.set_get_runtime_info(in.get_runtime_info);
    out.set_get_battery(in.get_battery);
    out.set_get_sensor_config(in.get_sensor_config);
    out.set_get_device_status(in.get_device_status);
    out.set_get_factory_config(in.get_factory_config);
    if (in.set_sensor_config) fill(*out.mutable_set_sensor_config(), *in.set_sensor_config);
    if (in.stream_control) {
        out.mutable_stream_control()->set_command(as<pb::StreamCommand>(in.stream_control->command));
    }
    if (in.set_factory_config) fill(*out.mutable_set_factory_config(), *in.set_factory_config);
    if (in.ota_command) {
        auto& command = *out.mutable_ota_command();
        command.set_cmd(as<pb::OtaCommandType>(in.ota_command->cmd));
        command.set_fw_size(in.ota_command->fw_size);
        command.set_fw_crc32(in.ota_command->fw_crc32);
        // A std::string built from a begin/end range copies every byte, including zeros, so the
        // field keeps the kit's exact length.
        command.set_reserved_bytes(std::string(in.ota_command->reserved_bytes.begin(), in.ota_command->reserved_bytes.end()));
        command.set_reserved_5(in.ota_command->reserved_5);
        command.set_reserved_6(in.ota_command->reserved_6);
    }
    if (in.ota_data) {
        auto& data = *out.mutable_ota_data();
        data.set_offset(in.ota_data->offset);
        // Same byte-exact copy for the data chunk, so an image slice containing zero bytes is not
        // shortened.
        data.set_data(std::string(in.ota_data->data.begin(), in.ota_data->data.end()));
        data.set_is_last(in.ota_data->is_last);
        data.set_packet_index(in.ota_data->packet_index);
        data.set_crc32(in.ota_data->crc32);
    }
    return out;
}

}  // namespace libprotobuf_peer
