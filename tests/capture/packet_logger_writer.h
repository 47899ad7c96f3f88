#pragma once
// Writes PacketLogger test captures in either byte order: a note record (which carries no HCI)
// first, then one record per packet.

#include <cstdint>
#include <string>
#include <vector>

#include "test_packet.h"

namespace zris::testing {

inline std::vector<uint8_t> write_packet_logger(bool big_endian, const std::vector<TestPacket>& packets) {
    std::vector<uint8_t> out;
    auto put32 = [&](uint64_t value) { big_endian ? detail::put_be(out, value, 4) : detail::put_le(out, value, 4); };
    auto record = [&](int64_t time_us, uint8_t type, const std::vector<uint8_t>& bytes) {
        put32(8 + 1 + bytes.size());
        put32(static_cast<uint64_t>(time_us / 1000000));
        put32(static_cast<uint64_t>(time_us % 1000000));
        out.push_back(type);
        out.insert(out.end(), bytes.begin(), bytes.end());
    };
    std::string note = "capture started";
    record(packets.empty() ? 0 : packets.front().time_us, 0xFC, {note.begin(), note.end()});
    for (const TestPacket& packet : packets) {
        uint8_t type = packet.type == H4Type::Command ? 0x00 : packet.type == H4Type::Event ? 0x01 : packet.received ? 0x03 : 0x02;
        record(packet.time_us, type, packet.bytes);
    }
    return out;
}

}  // namespace zris::testing
