#pragma once
// Writes pcapng test captures that use what the format allows: two sections of opposite byte
// orders (the packets split between them), two interfaces in each with their own link types and
// timestamp resolutions, blocks a reader must skip, and Simple Packet blocks.
//   interface 0: link type 187 (H4, direction in the packet flags), or 254 (Linux monitor) when
//                the first section is big-endian; nanosecond timestamps. With 187, commands and
//                events go in Simple Packet blocks, which carry neither time nor flags (tshark
//                misreads those of link type 254).
//   interface 1: link type 201 (H4 with a direction word); 2^-20 s timestamps.
// A packet's controller is its interface.

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "test_packet.h"

namespace zris::testing {

namespace pcapng {

inline constexpr uint32_t SECTION_HEADER = 0x0A0D0D0A, INTERFACE = 1, SIMPLE_PACKET = 3, NAME_RESOLUTION = 4,
                          INTERFACE_STATISTICS = 5, ENHANCED_PACKET = 6, CUSTOM = 0x00000BAD;
inline constexpr uint8_t BINARY_RESOLUTION = 0x80 | 20;  // 2^-20 s

class Writer {
public:
    std::vector<uint8_t> out;
    bool big = false;

    void put(uint64_t value, int bytes) { big ? detail::put_be(out, value, bytes) : detail::put_le(out, value, bytes); }
    void pad() {
        while (out.size() % 4 != 0) out.push_back(0);
    }
    // One block: `body` writes what comes between the length and the repeated length.
    template <class Body>
    void block(uint32_t type, Body body) {
        size_t start = out.size();
        put(type, 4);
        put(0, 4);  // the length, filled in below
        body();
        pad();
        uint32_t length = static_cast<uint32_t>(out.size() - start + 4);
        put(length, 4);
        std::vector<uint8_t> field;
        big ? detail::put_be(field, length, 4) : detail::put_le(field, length, 4);
        std::copy(field.begin(), field.end(), out.begin() + static_cast<ptrdiff_t>(start + 4));
    }
    void option(uint16_t code, const std::vector<uint8_t>& value) {
        put(code, 2);
        put(value.size(), 2);
        out.insert(out.end(), value.begin(), value.end());
        pad();
    }
    void end_of_options() { put(0, 4); }
};

// Timestamp units of the interface since the epoch, rounded up so that reading them back in
// microseconds (rounding down) gives the microsecond exactly.
inline uint64_t timestamp(uint16_t interface, int64_t time_us) {
    uint64_t seconds = static_cast<uint64_t>(time_us / 1000000), micros = static_cast<uint64_t>(time_us % 1000000);
    if (interface == 0) return static_cast<uint64_t>(time_us) * 1000;
    return seconds << 20 | ((micros << 20) + 999999) / 1000000;
}

inline void section(Writer& w, bool monitor) {
    w.block(SECTION_HEADER, [&] {
        w.put(0x1A2B3C4D, 4);
        w.put(1, 2);
        w.put(0, 2);
        w.put(~uint64_t{0}, 8);  // section length not given
        std::string application = "zris capture tests";
        w.option(4, {application.begin(), application.end()});  // shb_userappl
        w.end_of_options();
    });
    w.block(INTERFACE, [&] {
        w.put(monitor ? 254 : 187, 2);
        w.put(0, 2);
        w.put(0, 4);
        w.option(9, {9});  // if_tsresol: nanoseconds
        w.end_of_options();
    });
    w.block(INTERFACE, [&] {
        w.put(201, 2);
        w.put(0, 2);
        w.put(65535, 4);
        w.option(9, {BINARY_RESOLUTION});
        w.end_of_options();
    });
    // Blocks every reader must step over.
    w.block(NAME_RESOLUTION, [&] { w.put(0, 4); });
    w.block(INTERFACE_STATISTICS, [&] {
        w.put(1, 4);
        w.put(0, 8);
        w.end_of_options();
    });
    w.block(CUSTOM, [&] {
        w.put(32473, 4);  // the private enterprise number set aside for examples
        w.put(0xDEADBEEF, 4);
    });
}

// The packet's bytes as its interface frames them.
inline std::vector<uint8_t> framed(const TestPacket& packet, bool monitor) {
    std::vector<uint8_t> data;
    if (packet.controller == 1) detail::put_be(data, packet.received ? 1 : 0, 4);
    if (packet.controller == 0 && monitor) {
        uint16_t opcode = packet.type == H4Type::Command ? 2 : packet.type == H4Type::Event ? 3 : packet.received ? 5 : 4;
        detail::put_be(data, 0, 2);
        detail::put_be(data, opcode, 2);
    } else {
        data.push_back(static_cast<uint8_t>(packet.type));
    }
    data.insert(data.end(), packet.bytes.begin(), packet.bytes.end());
    return data;
}

}  // namespace pcapng

inline std::vector<uint8_t> write_pcapng(bool big_endian, const std::vector<TestPacket>& packets) {
    using namespace pcapng;
    Writer w;
    bool monitor = big_endian;
    for (size_t i = 0; i < packets.size(); ++i) {
        if (i == 0 || i == packets.size() / 2) {
            w.big = i == 0 ? big_endian : !big_endian;
            section(w, monitor);
        }
        const TestPacket& packet = packets[i];
        auto data = framed(packet, monitor);
        if (packet.controller == 0 && packet.type != H4Type::Acl && !monitor) {
            w.block(SIMPLE_PACKET, [&] {
                w.put(data.size(), 4);
                w.out.insert(w.out.end(), data.begin(), data.end());
            });
            continue;
        }
        w.block(ENHANCED_PACKET, [&] {
            uint64_t units = timestamp(packet.controller, packet.time_us);
            w.put(packet.controller, 4);
            w.put(units >> 32, 4);
            w.put(units & 0xFFFFFFFF, 4);
            w.put(data.size(), 4);
            w.put(data.size(), 4);
            w.out.insert(w.out.end(), data.begin(), data.end());
            w.pad();
            if (packet.controller == 0 && !monitor) {
                w.put(2, 2);  // epb_flags: inbound or outbound
                w.put(4, 2);
                w.put(packet.received ? 1 : 2, 4);
                w.end_of_options();
            }
        });
    }
    return w.out;
}

}  // namespace zris::testing
