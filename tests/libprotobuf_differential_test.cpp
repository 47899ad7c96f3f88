// Our message codec against the reference protocol-buffers library, whose schema (insole.proto) is
// written from the protocol's message tables. Random responses and requests, every field in play
// (repeated, nested, enums with unnamed and negative values, strings, bytes, uint64), go both ways:
// our encoding must read back in the library as the same values, and the library's encoding must
// read back in our decoder as the same values. A field number wrong in both our encoder and our
// decoder round-trips on its own but fails here.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "insole.pb.h"
#include "protocol/insole_req.h"
#include "protocol/insole_resp.h"

namespace {

using namespace zris;
namespace pb = zris_bench;

constexpr uint32_t SEED = 20261212;
constexpr int MESSAGES = 3000;

// ---- Random values ----

class RandomValues {
public:
    explicit RandomValues(uint32_t seed) : engine_(seed) {}

    bool coin() { return pick(2) == 0; }
    uint32_t pick(uint32_t bound) { return std::uniform_int_distribution<uint32_t>(0, bound - 1)(engine_); }

    // Zero often (the field is then absent on the wire), else one-byte, mid-sized or any values.
    uint64_t u64() {
        switch (pick(4)) {
            case 0: return 0;
            case 1: return pick(128);
            case 2: return pick(1u << 21);
            default: return engine_();
        }
    }
    uint32_t u32() { return static_cast<uint32_t>(u64()); }
    int32_t i32() { return static_cast<int32_t>(coin() ? u32() : 0u - u32()); }

    // Named values, an unnamed one and a negative one (ten bytes on the wire).
    template <class Enum>
    Enum enumeration(int32_t largest_named) {
        switch (pick(6)) {
            case 0: return static_cast<Enum>(42);
            case 1: return static_cast<Enum>(-3);
            default: return static_cast<Enum>(pick(static_cast<uint32_t>(largest_named) + 1));
        }
    }

    float real() {
        switch (pick(4)) {
            case 0: return 0.0f;
            case 1: return 0.48828125f;
            default: return std::uniform_real_distribution<float>(-1e6f, 1e6f)(engine_);
        }
    }

    // Valid UTF-8 with one- to four-byte characters.
    std::string text() {
        static const char* const PIECES[] = {"a", "Z", "0", " ", "-", ":", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9D\x84\x9E"};
        std::string out;
        for (uint32_t n = pick(12); n > 0; --n) out += PIECES[pick(std::size(PIECES))];
        return out;
    }

    std::vector<uint8_t> bytes() {
        std::vector<uint8_t> out(pick(40));
        for (auto& byte : out) byte = static_cast<uint8_t>(pick(256));
        return out;
    }

    template <class Values>
    Values repeated(uint32_t longest) {
        Values out;
        for (uint32_t n = pick(longest + 1); n > 0; --n) out.push_back(i32());
        return out;
    }

    template <class Message, class Make>
    std::optional<Message> maybe(Make make) {
        if (coin()) return std::nullopt;
        return make();
    }

private:
    std::mt19937 engine_;
};

ImuOffset random_imu_offset(RandomValues& r) {
    return {r.i32(), r.i32(), r.i32(), r.i32(), r.i32(), r.i32()};
}

SensorConfig random_sensor_config(RandomValues& r) {
    SensorConfig config;
    config.imu_config = r.maybe<ImuConfig>([&] {
        return ImuConfig{r.coin(), r.coin(), r.u32(), r.enumeration<ImuMode>(2),
                         r.maybe<ImuOffset>([&] { return random_imu_offset(r); })};
    });
    config.pressure_config = r.maybe<PressureConfig>(
        [&] { return PressureConfig{r.coin(), r.u32(), r.enumeration<PressureMode>(2)}; });
    config.shear_config = r.maybe<ShearConfig>([&] {
        return ShearConfig{r.coin(), r.u32(), r.enumeration<ShearMode>(2),
                           r.maybe<ShearOffset>([&] { return ShearOffset{r.i32(), r.i32()}; })};
    });
    return config;
}

FactoryConfig random_factory_config(RandomValues& r) {
    return {r.text(), r.enumeration<DeviceId>(3), r.text(), r.text(), r.text()};
}

BatteryData random_battery(RandomValues& r) { return {r.u32(), r.u32(), r.enumeration<BatteryStatus>(3)}; }

SensorData random_sensor_data(RandomValues& r) {
    SensorData sensor;
    sensor.device_id = r.enumeration<DeviceId>(3);
    sensor.timestamp_ms = r.u32();
    sensor.seq_num = r.u32();
    sensor.imu_data = r.maybe<ImuData>([&] {
        return ImuData{r.i32(), r.i32(), r.i32(), r.i32(), r.i32(), r.i32(), r.i32(),
                       r.i32(), r.i32(), r.i32(), r.i32(), r.i32(), r.real(), r.real()};
    });
    sensor.pressure_data = r.maybe<PressureData>([&] {
        PressureData pressure;
        pressure.pressure = r.repeated<PressureValues>(60);
        pressure.raw_pressure = r.repeated<PressureValues>(60);
        return pressure;
    });
    sensor.shear_data = r.maybe<ShearData>([&] {
        ShearData shear;
        shear.shear_force_x = r.repeated<ShearValues>(5);
        shear.shear_force_y = r.repeated<ShearValues>(5);
        shear.raw_shear_x = r.repeated<ShearValues>(5);
        shear.raw_shear_y = r.repeated<ShearValues>(5);
        return shear;
    });
    sensor.battery_data = r.maybe<BatteryData>([&] { return random_battery(r); });
    return sensor;
}

InsoleResp random_response(RandomValues& r) {
    InsoleResp message;
    message.msg_id = r.u32();
    message.err_code = r.enumeration<ErrorCode>(8);
    message.device_info = r.maybe<DeviceInfo>([&] {
        return DeviceInfo{r.enumeration<DeviceId>(3), r.text(), r.u32(), r.text(), r.text(), r.text(), r.text(),
                          r.text()};
    });
    message.runtime_info = r.maybe<RuntimeInfo>([&] { return RuntimeInfo{r.u64(), r.u64()}; });
    message.battery_data = r.maybe<BatteryData>([&] { return random_battery(r); });
    message.sensor_config = r.maybe<SensorConfig>([&] { return random_sensor_config(r); });
    message.device_status = r.maybe<DeviceStatus>(
        [&] { return DeviceStatus{r.coin(), r.coin(), r.coin(), r.coin(), r.u32()}; });
    message.factory_config = r.maybe<FactoryConfig>([&] { return random_factory_config(r); });
    message.sensor_data = r.maybe<SensorData>([&] { return random_sensor_data(r); });
    message.device_event =
        r.maybe<DeviceEvent>([&] { return DeviceEvent{r.u32(), r.enumeration<DeviceEventType>(9)}; });
    message.ota_resp = r.maybe<OtaResp>(
        [&] { return OtaResp{r.enumeration<OtaState>(5), r.u32(), r.enumeration<OtaResult>(7)}; });
    return message;
}

InsoleReq random_request(RandomValues& r) {
    InsoleReq request;
    request.msg_id = r.u32();
    request.timestamp_ms = r.u64();
    request.get_device_info = r.coin();
    request.get_runtime_info = r.coin();
    request.get_battery = r.coin();
    request.get_sensor_config = r.coin();
    request.get_device_status = r.coin();
    request.get_factory_config = r.coin();
    request.set_sensor_config = r.maybe<SensorConfig>([&] { return random_sensor_config(r); });
    request.stream_control =
        r.maybe<StreamControl>([&] { return StreamControl{r.enumeration<StreamCommand>(2)}; });
    request.set_factory_config = r.maybe<FactoryConfig>([&] { return random_factory_config(r); });
    request.ota_command = r.maybe<OtaCommand>([&] {
        return OtaCommand{r.enumeration<OtaCommandType>(3), r.u32(), r.u32(), r.bytes(), r.u32(), r.u32()};
    });
    request.ota_data =
        r.maybe<OtaData>([&] { return OtaData{r.u32(), r.bytes(), r.coin(), r.u32(), r.u32()}; });
    return request;
}

// ---- Our values into the library's messages, field by field by name ----

template <class To, class From>
To as(From value) {
    return static_cast<To>(static_cast<int32_t>(value));
}

template <class Values>
void copy_values(const Values& values, google::protobuf::RepeatedField<int32_t>* out) {
    for (int32_t value : values) out->Add(value);
}

void fill(pb::ImuOffset& out, const ImuOffset& in) {
    out.set_acc_offset_x(in.acc_offset_x);
    out.set_acc_offset_y(in.acc_offset_y);
    out.set_acc_offset_z(in.acc_offset_z);
    out.set_gyro_offset_x(in.gyro_offset_x);
    out.set_gyro_offset_y(in.gyro_offset_y);
    out.set_gyro_offset_z(in.gyro_offset_z);
}

void fill(pb::SensorConfig& out, const SensorConfig& in) {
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
        if (in.shear_config->shear_offset) {
            shear.mutable_shear_offset()->set_shear_offset_x(in.shear_config->shear_offset->shear_offset_x);
            shear.mutable_shear_offset()->set_shear_offset_y(in.shear_config->shear_offset->shear_offset_y);
        }
    }
}

void fill(pb::FactoryConfig& out, const FactoryConfig& in) {
    out.set_serial_number(in.serial_number);
    out.set_device_id(as<pb::DeviceId>(in.device_id));
    out.set_model_name(in.model_name);
    out.set_mac_address(in.mac_address);
    out.set_factory_key(in.factory_key);
}

void fill(pb::BatteryData& out, const BatteryData& in) {
    out.set_battery_pct(in.battery_pct);
    out.set_voltage_mv(in.voltage_mv);
    out.set_status(as<pb::BatteryStatus>(in.status));
}

void fill(pb::ImuData& out, const ImuData& in) {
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

void fill(pb::SensorData& out, const SensorData& in) {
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

pb::InsoleResp to_library(const InsoleResp& in) {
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

pb::InsoleReq to_library(const InsoleReq& in) {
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
        command.set_reserved_bytes(std::string(in.ota_command->reserved_bytes.begin(), in.ota_command->reserved_bytes.end()));
        command.set_reserved_5(in.ota_command->reserved_5);
        command.set_reserved_6(in.ota_command->reserved_6);
    }
    if (in.ota_data) {
        auto& data = *out.mutable_ota_data();
        data.set_offset(in.ota_data->offset);
        data.set_data(std::string(in.ota_data->data.begin(), in.ota_data->data.end()));
        data.set_is_last(in.ota_data->is_last);
        data.set_packet_index(in.ota_data->packet_index);
        data.set_crc32(in.ota_data->crc32);
    }
    return out;
}

// ---- The two directions ----

void encode(const InsoleResp& message, std::vector<uint8_t>& out) { encode_insole_resp(message, out); }
void encode(const InsoleReq& message, std::vector<uint8_t>& out) { encode_insole_req(message, out); }
auto decode(std::span<const uint8_t> bytes, const InsoleResp*) { return decode_insole_resp(bytes); }
auto decode(std::span<const uint8_t> bytes, const InsoleReq*) { return decode_insole_req(bytes); }

// Our encoding, parsed by the library, equals the library's own message for the value. The texts
// compared list every field, fields the library does not know included.
template <class Message>
void expect_library_reads_our_encoding(const Message& value, int index) {
    std::vector<uint8_t> ours;
    encode(value, ours);
    decltype(to_library(value)) parsed;
    ASSERT_TRUE(parsed.ParseFromArray(ours.data(), static_cast<int>(ours.size()))) << "message " << index;
    EXPECT_EQ(parsed.DebugString(), to_library(value).DebugString()) << "message " << index;
}

template <class Message>
void expect_we_read_library_encoding(const Message& value, int index) {
    std::string theirs = to_library(value).SerializeAsString();
    auto decoded = decode({reinterpret_cast<const uint8_t*>(theirs.data()), theirs.size()},
                          static_cast<const Message*>(nullptr));
    ASSERT_TRUE(decoded) << "message " << index << ": " << decoded.error().message();
    EXPECT_TRUE(*decoded == value) << "message " << index << " read as:\n" << to_library(*decoded).DebugString()
                                   << "instead of:\n" << to_library(value).DebugString();
}

TEST(LibprotobufDifferential, ResponsesReadTheSameBothWays) {
    RandomValues random(SEED);
    for (int index = 0; index < MESSAGES && !HasFailure(); ++index) {
        InsoleResp value = random_response(random);
        expect_library_reads_our_encoding(value, index);
        expect_we_read_library_encoding(value, index);
    }
}

TEST(LibprotobufDifferential, RequestsReadTheSameBothWays) {
    RandomValues random(SEED + 1);
    for (int index = 0; index < MESSAGES && !HasFailure(); ++index) {
        InsoleReq value = random_request(random);
        expect_library_reads_our_encoding(value, index);
        expect_we_read_library_encoding(value, index);
    }
}

}  // namespace
