#pragma once
// A session as a host stack records it from the scan on: the insoles' advertising (legacy and
// extended reports, both company identifiers), connection set-up (legacy and enhanced), GATT
// discovery, the stack's own GATT writes and subscriptions, then samples that do not name their
// side, and the disconnections. It keeps what the decoder should report.

#include <cstdint>
#include <vector>

#include "advertising_writer.h"
#include "gatt_writer.h"
#include "test_session.h"

namespace zris::testing {

inline constexpr Address LEFT_ADDRESS{0x01, 0x02, 0x03, 0x04, 0x05, 0xC1};
inline constexpr Address RIGHT_ADDRESS{0x11, 0x12, 0x13, 0x14, 0x15, 0xC2};
inline constexpr Address RIGHT_IDENTITY{0x21, 0x22, 0x23, 0x24, 0x25, 0xE2};  // RIGHT_ADDRESS resolves to it
inline constexpr Address BYSTANDER_ADDRESS{0x31, 0x32, 0x33, 0x34, 0x35, 0xC3};  // advertises, never connected

// Handles of the insole's database beside TX_HANDLE (notifications) and RX_HANDLE (writes): the
// Generic Attribute service's Service Changed (value and CCCD) and Client Supported Features,
// the CCCD of the notifying characteristic, and a debug characteristic that mirrors frames.
inline constexpr uint16_t SERVICE_CHANGED_HANDLE = 0x0003, SERVICE_CHANGED_CCCD = 0x0004;
inline constexpr uint16_t CLIENT_FEATURES_HANDLE = 0x0006, TX_CCCD = 0x000F, DEBUG_HANDLE = 0x0014;

struct GattSession {
    std::vector<TestPacket> packets;
    std::vector<Expected> expected;
};

inline InsoleResp unnamed_sample(bool left, uint32_t seq) {
    InsoleResp message = session_sample(left, seq);
    message.sensor_data->device_id = DeviceId::DEVICE_NONE;
    return message;
}

// ATT PDUs other than values: discovery requests and responses.
inline void att_pdu(SessionBuilder& b, uint16_t connection, bool from_insole, const std::vector<uint8_t>& pdu) {
    for (auto& acl : acl_fragments(connection, from_insole, att_l2cap(pdu), 251)) b.noise(from_insole, H4Type::Acl, acl);
}

inline void att_value(SessionBuilder& b, uint16_t connection, bool from_insole, uint8_t opcode, uint16_t handle,
                      std::vector<uint8_t> value) {
    for (auto& acl : acl_fragments(connection, from_insole, att_frame(opcode, handle, value), 251)) {
        b.noise(from_insole, H4Type::Acl, acl);
    }
}

// The left insole's characteristics come from Read By Type, the right one's from Find Information.
inline void discover(SessionBuilder& b, uint16_t connection) {
    auto tx = uuid128("9c3f7e15-0002-ae21-bf63-0242ac130002"), rx = uuid128("9c3f7e15-0003-ae21-bf63-0242ac130002");
    if (connection == LEFT_CONNECTION) {
        att_pdu(b, connection, false, read_characteristics_request(0x0001, 0xFFFF));
        // Service Changed, with a 16-bit UUID, in a response of its own.
        att_pdu(b, connection, true, {OP_READ_BY_TYPE_RESPONSE, 7, 0x02, 0x00, 0x20, 0x03, 0x00, 0x05, 0x2A});
        att_pdu(b, connection, false, read_characteristics_request(0x0005, 0xFFFF));
        att_pdu(b, connection, true, read_characteristics_response({{0x000D, 0x10, TX_HANDLE, rx}, {0x0010, 0x0C, RX_HANDLE, tx},
                                                                     {0x0013, 0x12, DEBUG_HANDLE, uuid128("0000fe00-0000-1000-8000-00805f9b34fb")}}));
    } else {
        att_pdu(b, connection, false, find_information_request(0x000E, 0x0011));
        att_pdu(b, connection, true, find_information_response(std::vector<std::pair<uint16_t, std::array<uint8_t, 16>>>{
                                         {TX_HANDLE, rx}, {RX_HANDLE, tx}}));
    }
    att_pdu(b, connection, false, find_information_request(0x0004, 0x0014));
    att_pdu(b, connection, true, find_information_response(std::vector<std::pair<uint16_t, uint16_t>>{
                                     {SERVICE_CHANGED_CCCD, 0x2902}, {TX_CCCD, 0x2902}}));
}

// With `discovery` false the stack had the database cached: no discovery in the capture.
inline GattSession make_gatt_session(bool discovery) {
    SessionBuilder b;
    b.noise(true, H4Type::Event, advertising_report(BYSTANDER_ADDRESS, advertising_data({{0x4556, {0x03}}})));
    b.noise(true, H4Type::Event, advertising_report(LEFT_ADDRESS, advertising_data({{0x4556, {0x01, 0xFF}}})));
    // The current identifier with a code that is no side, then the legacy one: right.
    b.noise(true, H4Type::Event, extended_advertising_report(RIGHT_ADDRESS, advertising_data({{0x4556, {0x07}}, {0x5202, {0x03}}})));
    b.noise(true, H4Type::Event, connection_complete(LEFT_CONNECTION, LEFT_ADDRESS));
    b.noise(true, H4Type::Event, enhanced_connection_complete(RIGHT_CONNECTION, RIGHT_IDENTITY, RIGHT_ADDRESS));
    for (uint16_t connection : {LEFT_CONNECTION, RIGHT_CONNECTION}) {
        if (discovery) discover(b, connection);
        att_value(b, connection, false, OP_WRITE_REQUEST, SERVICE_CHANGED_CCCD, {0x02, 0x00});
        att_value(b, connection, false, OP_WRITE_REQUEST, CLIENT_FEATURES_HANDLE, {0x07});
        att_value(b, connection, true, OP_INDICATE, SERVICE_CHANGED_HANDLE, {0x01, 0x00, 0xFF, 0xFF});
        att_value(b, connection, false, OP_WRITE_REQUEST, TX_CCCD, {0x01, 0x00});
        b.request(connection, stream_request(connection));
    }
    // The debug characteristic mirrors a frame: not insole data, where discovery says so; without
    // discovery nothing tells it from the insole's.
    att_value(b, LEFT_CONNECTION, true, OP_NOTIFY, DEBUG_HANDLE, frame_of(session_sample(true, 0)));
    if (!discovery) {
        b.expected.push_back(Expected{b.packets.back().time_us, LEFT_CONNECTION, true, DEBUG_HANDLE, session_sample(true, 0)});
    }
    for (uint32_t seq = 0; seq < 5; ++seq) {
        b.advance_ms(20);
        for (bool left : {true, false}) {
            int64_t time = b.send(left ? LEFT_CONNECTION : RIGHT_CONNECTION, true, OP_NOTIFY, frame_of(unnamed_sample(left, seq)));
            b.expected.push_back(Expected{time, left ? LEFT_CONNECTION : RIGHT_CONNECTION, true, TX_HANDLE, unnamed_sample(left, seq),
                                          left ? DeviceId::DEVICE_LEFT : DeviceId::DEVICE_RIGHT});
        }
    }
    b.noise(true, H4Type::Event, {0x05, 0x04, 0x00, LEFT_CONNECTION & 0xFF, LEFT_CONNECTION >> 8, 0x13});
    b.noise(true, H4Type::Event, {0x05, 0x04, 0x00, RIGHT_CONNECTION & 0xFF, RIGHT_CONNECTION >> 8, 0x13});
    return GattSession{std::move(b.packets), std::move(b.expected)};
}

}  // namespace zris::testing
