#pragma once
// A recorded session as the tests write it: two insoles streaming interleaved, requests and
// answers, a firmware update, garbage between frames and a frame with a bad CRC, over fragmented
// ACL packets and frames split across ATT values. It keeps what it put in, for comparison.

#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

#include "capture_writer.h"
#include "test_frames.h"
#include "protocol/frame.h"
#include "protocol/insole_req.h"
#include "protocol/insole_resp.h"

namespace zris::testing {

inline constexpr uint16_t LEFT_CONNECTION = 0x0040;
inline constexpr uint16_t RIGHT_CONNECTION = 0x0041;
inline constexpr uint16_t TX_HANDLE = 0x000E;  // the insole notifies on it
inline constexpr uint16_t RX_HANDLE = 0x0011;  // the host writes to it
inline constexpr int64_t SESSION_START_US = 1765560000000000;  // 2025-12-12 17:20:00 UTC

inline constexpr uint8_t OP_WRITE_REQUEST = 0x12, OP_NOTIFY = 0x1B, OP_INDICATE = 0x1D, OP_WRITE_COMMAND = 0x52;

// What the decoder should report for one frame (or run of garbage) that the session put in.
struct Expected {
    struct BadCrc {
        bool operator==(const BadCrc&) const = default;
    };
    struct Garbage {
        std::vector<uint8_t> bytes;
        bool operator==(const Garbage&) const = default;
    };

    int64_t time_us = 0;
    uint32_t connection = 0;  // ACL handle, or access address
    bool from_insole = false;
    uint16_t att_handle = 0;
    std::variant<InsoleResp, InsoleReq, BadCrc, Garbage> what;
    // The connection's side the decoder gives with the item; only checked where an expectation sets it.
    std::optional<DeviceId> side;
};

// A sensor sample whose values follow from the side and sequence number, so tables can be checked
// row by row: channel c holds base + 10 * seq + c, acceleration is (0, 0, k g) with k = 1 + seq % 3.
inline InsoleResp session_sample(bool left, uint32_t seq) {
    SensorData sensor;
    sensor.device_id = left ? DeviceId::DEVICE_LEFT : DeviceId::DEVICE_RIGHT;
    sensor.seq_num = seq;
    sensor.timestamp_ms = 1000 + 20 * seq;
    PressureData pressure;
    for (int32_t channel = 0; channel < 48; ++channel) {
        pressure.raw_pressure.push_back((left ? 0 : 5000) + 10 * static_cast<int32_t>(seq) + channel);
    }
    // The insole's own values differ from its resistances, so an output that mixes them up shows; in
    // the lowest bit only, so that every frame keeps its length and the session its timing.
    for (int32_t ohms : pressure.raw_pressure) pressure.pressure.push_back(ohms ^ 1);
    sensor.pressure_data = pressure;
    ShearData shear;
    shear.shear_force_x = {1, 2, static_cast<int32_t>(seq)};
    shear.shear_force_y = {-4, -5, -6};
    sensor.shear_data = shear;
    ImuData imu;
    imu.acc_z = 2048 * static_cast<int32_t>(1 + seq % 3);
    imu.gyro_x = 164;  // about 10 dps at the default scale
    imu.gyro_y = -328;
    sensor.imu_data = imu;
    if (seq % 5 == 0) sensor.battery_data = BatteryData{90 - seq / 5, 3900, BatteryStatus::BATTERY_STATUS_NONE};
    InsoleResp message;
    message.sensor_data = sensor;
    return message;
}

class SessionBuilder {
public:
    std::vector<TestPacket> packets;
    std::vector<Expected> expected;

    // Bytes on the link as ATT values of at most `att_chunk` bytes, each in ACL packets of at
    // most `acl_fragment` bytes. Returns the capture time of the last packet.
    int64_t send(uint16_t connection, bool from_insole, uint8_t opcode, std::span<const uint8_t> bytes,
                 size_t att_chunk = 244, size_t acl_fragment = 251) {
        uint16_t handle = from_insole ? TX_HANDLE : RX_HANDLE;
        for (size_t at = 0; at < bytes.size(); at += att_chunk) {
            auto value = bytes.subspan(at, std::min(att_chunk, bytes.size() - at));
            auto l2cap = att_frame(opcode, handle, value);
            for (auto& acl : acl_fragments(connection, from_insole, l2cap, acl_fragment)) {
                clock_us_ += 250;
                packets.push_back(TestPacket{clock_us_, from_insole, H4Type::Acl, std::move(acl)});
            }
        }
        return clock_us_;
    }

    void response(uint16_t connection, const InsoleResp& message, uint8_t opcode = OP_NOTIFY, size_t att_chunk = 244,
                  size_t acl_fragment = 251) {
        int64_t time = send(connection, true, opcode, frame_of(message), att_chunk, acl_fragment);
        expected.push_back(Expected{time, connection, true, TX_HANDLE, message});
    }

    void request(uint16_t connection, const InsoleReq& message, uint8_t opcode = OP_WRITE_REQUEST,
                 size_t att_chunk = 244) {
        std::vector<uint8_t> payload;
        encode_insole_req(message, payload);
        auto frame = encode_frame(payload, sender_header(DEVICE_LEFT)).value();
        int64_t time = send(connection, false, opcode, frame, att_chunk);
        expected.push_back(Expected{time, connection, false, RX_HANDLE, message});
    }

    // Something the decoder must pass over: HCI commands and events, other ATT traffic, other channels.
    void noise(bool received, H4Type type, std::vector<uint8_t> bytes) {
        clock_us_ += 250;
        packets.push_back(TestPacket{clock_us_, received, type, std::move(bytes)});
    }

    void advance_ms(int64_t ms) { clock_us_ += ms * 1000; }

private:
    int64_t clock_us_ = SESSION_START_US;
};

// Samples 0..19 from each insole, 20 ms apart, left and right interleaved. The right insole loses
// samples 5 and 6; left sample 3 comes after three bytes of garbage, left sample 7 with a bad CRC.
struct Session {
    static constexpr uint32_t SAMPLES = 20;
    std::vector<TestPacket> packets;
    std::vector<Expected> expected;
};

inline InsoleReq stream_request(uint32_t msg_id) {
    InsoleReq request;
    request.msg_id = msg_id;
    request.timestamp_ms = 1765559999000;
    SensorConfig config;
    config.imu_config = ImuConfig{true, true, 50, ImuMode::IMU_MODE_CALIBRATED, std::nullopt};
    config.pressure_config = PressureConfig{true, 50, PressureMode::PRESSURE_MODE_RAW};
    config.shear_config = ShearConfig{false, 50, ShearMode::SHEAR_MODE_CALIBRATED, std::nullopt};
    request.set_sensor_config = config;
    request.stream_control = StreamControl{StreamCommand::STREAM_COMMAND_START};
    return request;
}

inline InsoleResp ota_response(OtaState state, uint32_t offset) {
    InsoleResp message;
    message.msg_id = 7;
    message.ota_resp = OtaResp{state, offset, OtaResult::OTA_RESULT_OK};
    return message;
}

inline InsoleReq ota_command(uint32_t msg_id, OtaCommandType type, uint32_t size = 0, uint32_t crc = 0) {
    InsoleReq request;
    request.msg_id = msg_id;
    OtaCommand command;
    command.cmd = type;
    command.fw_size = size;
    command.fw_crc32 = crc;
    request.ota_command = command;
    return request;
}

inline InsoleReq ota_data(uint32_t msg_id, uint32_t offset, size_t len, bool last, uint32_t index) {
    InsoleReq request;
    request.msg_id = msg_id;
    OtaData data;
    data.offset = offset;
    for (size_t i = 0; i < len; ++i) data.data.push_back(static_cast<uint8_t>(offset + i));
    data.is_last = last;
    data.packet_index = index;
    data.crc32 = 0x12345678;  // not checked on the way through
    request.ota_data = data;
    return request;
}

inline Session make_session() {
    SessionBuilder b;
    b.noise(false, H4Type::Command, {0x03, 0x0C, 0x00});                    // HCI Reset
    b.noise(true, H4Type::Event, {0x0E, 0x04, 0x01, 0x03, 0x0C, 0x00});     // its Command Complete
    b.request(LEFT_CONNECTION, stream_request(1));
    b.request(RIGHT_CONNECTION, stream_request(2), OP_WRITE_COMMAND);
    InsoleResp info;
    info.msg_id = 3;
    info.device_info = DeviceInfo{DeviceId::DEVICE_LEFT, "SN-0001", 17, "Model L", "1.2.3", "B", "abc123", "AA:BB"};
    b.response(LEFT_CONNECTION, info, OP_INDICATE);
    // An ATT read response and a frame on the signalling channel: neither is insole protocol.
    b.noise(true, H4Type::Acl, {0x40, 0x20, 0x07, 0x00, 0x03, 0x00, 0x04, 0x00, 0x0B, 0x01, 0x02});
    b.noise(true, H4Type::Acl, {0x41, 0x20, 0x06, 0x00, 0x02, 0x00, 0x05, 0x00, 0x01, 0x02});

    for (uint32_t seq = 0; seq < Session::SAMPLES; ++seq) {
        b.advance_ms(20);
        if (seq == 3) {  // garbage ahead of the frame, in the same notification
            std::vector<uint8_t> garbage{0x01, 0x02, 0x03};
            auto frame = frame_of(session_sample(true, seq));
            garbage.insert(garbage.end(), frame.begin(), frame.end());
            int64_t time = b.send(LEFT_CONNECTION, true, OP_NOTIFY, garbage);
            b.expected.push_back(Expected{time, LEFT_CONNECTION, true, TX_HANDLE, Expected::Garbage{{0x01, 0x02, 0x03}}});
            b.expected.push_back(Expected{time, LEFT_CONNECTION, true, TX_HANDLE, session_sample(true, seq)});
        } else if (seq == 7) {
            auto frame = frame_of(session_sample(true, seq));
            frame.back() ^= 0x5A;
            int64_t time = b.send(LEFT_CONNECTION, true, OP_NOTIFY, frame);
            b.expected.push_back(Expected{time, LEFT_CONNECTION, true, TX_HANDLE, Expected::BadCrc{}});
        } else {
            // Every third sample travels in 100-byte notifications over 27-byte ACL fragments.
            bool small = seq % 3 == 1;
            b.response(LEFT_CONNECTION, session_sample(true, seq), OP_NOTIFY, small ? 100 : 244, small ? 27 : 251);
        }
        if (seq != 5 && seq != 6) b.response(RIGHT_CONNECTION, session_sample(false, seq), OP_NOTIFY, 244, seq % 2 ? 27 : 251);
    }

    // A firmware update of a 600-byte image on the left insole.
    b.request(LEFT_CONNECTION, ota_command(100, OtaCommandType::OTA_CMD_START, 600, 0xCAFEF00D));
    b.response(LEFT_CONNECTION, ota_response(OtaState::DOWNLOADING, 0));
    b.request(LEFT_CONNECTION, ota_data(101, 0, 512, false, 1), OP_WRITE_COMMAND, 240);
    b.response(LEFT_CONNECTION, ota_response(OtaState::DOWNLOADING, 512));
    b.request(LEFT_CONNECTION, ota_data(102, 512, 88, true, 2), OP_WRITE_COMMAND, 240);
    b.response(LEFT_CONNECTION, ota_response(OtaState::DOWNLOADING, 600));
    b.request(LEFT_CONNECTION, ota_command(103, OtaCommandType::OTA_CMD_VERIFY));
    b.response(LEFT_CONNECTION, ota_response(OtaState::VERIFYING, 0));
    b.response(LEFT_CONNECTION, ota_response(OtaState::REBOOTING, 0));
    b.request(LEFT_CONNECTION, ota_command(104, OtaCommandType::OTA_CMD_REBOOT));
    return Session{std::move(b.packets), std::move(b.expected)};
}

}  // namespace zris::testing
