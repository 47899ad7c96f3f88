#pragma once
// Writes what a sniffer over the air would have caught of the HCI traffic the tests make: each
// ACL connection becomes a link-layer connection (set up by a CONNECT_IND), each ACL packet a
// data PDU (start or continuation as its boundary flag says). Around them, as on the air: version
// exchange control PDUs, empty PDUs that keep central and peripheral alternating, every fifth
// data PDU sent again after a negative acknowledgement, every seventh too but damaged in flight
// the second time (bad CRC); every third announces a constant tone extension (CTEInfo). A third
// connection starts encryption; what follows is ciphertext.
//   link type 256: CRC left unchecked (so the reader computes it); the direction in the header's
//                PDU type in pcapng, none in pcap (so the reader goes by alternation);
//   link type 272: direction and CRC verdict in the header.
// In pcap (little-endian, microseconds) or pcapng (big-endian, one interface).

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "pcapng_writer.h"
#include "test_packet.h"

namespace zris::testing {

enum class AirFormat : uint16_t { RfHeader = 256, SnifferHeader = 272 };

namespace air {

inline constexpr uint32_t ADVERTISING_ACCESS_ADDRESS = 0x8E89BED6;
inline constexpr uint32_t ENCRYPTED_ACCESS_ADDRESS = 0x50C0FFEE;

// The access address a test gives an ACL connection handle.
inline uint32_t access_address_of(uint32_t connection) { return 0x71764100 | (connection & 0xFF); }
inline uint32_t crc_init_of(uint32_t access_address) { return (access_address * 2654435761u) & 0xFFFFFF; }

// CRC-24 with the polynomial x^24 + x^10 + x^9 + x^6 + x^4 + x^3 + x + 1, shifted MSB-first
// with the bits of each byte fed in the order the air sends them (LSB first).
inline uint32_t reverse24(uint32_t value) {
    uint32_t out = 0;
    for (int bit = 0; bit < 24; ++bit) out |= ((value >> bit) & 1) << (23 - bit);
    return out;
}
inline std::vector<uint8_t> crc(const std::vector<uint8_t>& pdu, uint32_t crc_init) {
    uint32_t reg = reverse24(crc_init);
    for (uint8_t byte : pdu) {
        for (int bit = 0; bit < 8; ++bit) {
            uint32_t feedback = ((reg >> 23) & 1) ^ ((byte >> bit) & 1);
            reg = (reg << 1) & 0xFFFFFF;
            if (feedback) reg ^= 0x00065B;
        }
    }
    return {static_cast<uint8_t>(reg), static_cast<uint8_t>(reg >> 8), static_cast<uint8_t>(reg >> 16)};
}

struct AirPacket {
    int64_t time_us;
    bool from_central;
    std::vector<uint8_t> bytes;  // access address to CRC
    bool crc_ok = true;
    bool encrypted = false;
};

class Air {
public:
    std::vector<AirPacket> packets;

    // The initiator's public address 16:15:14:13:12:11; the advertiser's random one is
    // 26:25:24:23:22:21 unless given.
    void connect(uint32_t access_address, int64_t time_us,
                 const std::array<uint8_t, 6>& advertiser = {0x21, 0x22, 0x23, 0x24, 0x25, 0x26}) {
        std::vector<uint8_t> payload{0x11, 0x12, 0x13, 0x14, 0x15, 0x16};
        payload.insert(payload.end(), advertiser.begin(), advertiser.end());
        detail::put_le(payload, access_address, 4);
        detail::put_le(payload, crc_init_of(access_address), 3);
        payload.resize(34, 0x01);
        std::vector<uint8_t> pdu{0x85, static_cast<uint8_t>(payload.size())};  // CONNECT_IND, RxAdd random
        pdu.insert(pdu.end(), payload.begin(), payload.end());
        add(ADVERTISING_ACCESS_ADDRESS, 0x555555, time_us, true, pdu);
        links_[access_address] = Link{};
        control(access_address, time_us + 2000, true, {0x0C, 0x0B, 0x59, 0x00, 0x01, 0x00});  // LL_VERSION_IND
        control(access_address, time_us + 2300, false, {0x0C, 0x0B, 0x59, 0x00, 0x02, 0x00});
    }

    // ADV_IND from a random address, or with `extended` an AUX_ADV_IND (extended header with
    // AdvA and ADI, connectable), carrying `data`.
    void advertise(int64_t time_us, const std::array<uint8_t, 6>& address, const std::vector<uint8_t>& data, bool extended) {
        std::vector<uint8_t> payload;
        if (extended) payload = {9 | 0x40, 0x01 | 0x08};  // header length 9, connectable; AdvA and ADI
        payload.insert(payload.end(), address.begin(), address.end());
        if (extended) payload.insert(payload.end(), {0x01, 0x10});  // ADI: DID and SID
        payload.insert(payload.end(), data.begin(), data.end());
        std::vector<uint8_t> pdu{static_cast<uint8_t>((extended ? 0x07 : 0x00) | 0x40), static_cast<uint8_t>(payload.size())};
        pdu.insert(pdu.end(), payload.begin(), payload.end());
        advertising_pdu(time_us, pdu);
    }

    // Any advertising-channel PDU, header first, with a good CRC.
    void advertising_pdu(int64_t time_us, const std::vector<uint8_t>& pdu) {
        add(ADVERTISING_ACCESS_ADDRESS, 0x555555, time_us, false, pdu);
    }

    // A data PDU; `llid` 1 continues an L2CAP frame, 2 starts one, 3 is control. With a CTEInfo,
    // the PDU announces a constant tone extension.
    void data(uint32_t access_address, int64_t time_us, bool from_central, uint8_t llid, const std::vector<uint8_t>& payload,
              bool encrypted = false, std::optional<uint8_t> cte_info = std::nullopt) {
        Link& link = links_[access_address];
        bool new_event = !link.last_time || time_us - *link.last_time > 3000;
        bool expected_central = new_event || !link.last_from_central;
        if (from_central != expected_central) empty(access_address, time_us - 100, !from_central);
        uint32_t count = ++link.data_count;
        auto bytes = pdu_bytes(link, from_central, llid, payload, cte_info);
        send(access_address, time_us, from_central, llid, payload, encrypted, cte_info);
        if (count % 5 == 0) {  // not acknowledged: the peer answers, the PDU comes again
            link.sn[from_central] ^= 1;  // the same sequence number once more
            empty(access_address, time_us + 40, !from_central);
            send(access_address, time_us + 80, from_central, llid, payload, encrypted, cte_info);
        } else if (count % 7 == 0) {  // the same, but the second copy is damaged in flight
            empty(access_address, time_us + 40, !from_central);
            auto good_crc = crc(bytes, crc_init_of(access_address));
            bytes.back() ^= 0xFF;
            add_raw(access_address, time_us + 80, from_central, bytes, good_crc, false);
        }
    }

    void control(uint32_t access_address, int64_t time_us, bool from_central, const std::vector<uint8_t>& payload) {
        data(access_address, time_us, from_central, 3, payload);
    }

private:
    struct Link {
        std::optional<int64_t> last_time;
        bool last_from_central = false;
        uint8_t sn[2] = {0, 0};  // next sequence number, by from_central
        uint32_t data_count = 0;
    };

    // The header (LLID, NESN, SN, MD, CP, Length), the CTEInfo if CP is set, then the payload:
    // Length counts the payload only.
    std::vector<uint8_t> pdu_bytes(Link& link, bool from_central, uint8_t llid, const std::vector<uint8_t>& payload,
                                   std::optional<uint8_t> cte_info) {
        uint8_t cp = cte_info ? 0x20 : 0;
        std::vector<uint8_t> pdu{static_cast<uint8_t>(llid | link.sn[from_central] << 3 | cp), static_cast<uint8_t>(payload.size())};
        if (cte_info) pdu.push_back(*cte_info);
        pdu.insert(pdu.end(), payload.begin(), payload.end());
        return pdu;
    }
    void empty(uint32_t access_address, int64_t time_us, bool from_central) {
        send(access_address, time_us, from_central, 1, {}, false);
    }
    void send(uint32_t access_address, int64_t time_us, bool from_central, uint8_t llid, const std::vector<uint8_t>& payload,
              bool encrypted, std::optional<uint8_t> cte_info = std::nullopt) {
        Link& link = links_[access_address];
        auto pdu = pdu_bytes(link, from_central, llid, payload, cte_info);
        link.sn[from_central] ^= 1;
        link.last_time = time_us;
        link.last_from_central = from_central;
        add_raw(access_address, time_us, from_central, pdu, crc(pdu, crc_init_of(access_address)), true, encrypted);
    }
    void add(uint32_t access_address, uint32_t crc_init, int64_t time_us, bool from_central, const std::vector<uint8_t>& pdu) {
        add_raw(access_address, time_us, from_central, pdu, crc(pdu, crc_init), true);
    }
    void add_raw(uint32_t access_address, int64_t time_us, bool from_central, const std::vector<uint8_t>& pdu,
                 const std::vector<uint8_t>& crc_bytes, bool crc_ok, bool encrypted = false) {
        AirPacket packet{time_us, from_central, {}, crc_ok, encrypted};
        detail::put_le(packet.bytes, access_address, 4);
        packet.bytes.insert(packet.bytes.end(), pdu.begin(), pdu.end());
        packet.bytes.insert(packet.bytes.end(), crc_bytes.begin(), crc_bytes.end());
        packets.push_back(std::move(packet));
    }

    std::map<uint32_t, Link> links_;
};

// The packet behind its link type's header.
inline std::vector<uint8_t> framed(AirFormat format, const AirPacket& packet, bool rf_direction) {
    std::vector<uint8_t> out;
    bool advertising = packet.bytes[0] == 0xD6 && packet.bytes[3] == 0x8E;
    if (format == AirFormat::RfHeader) {
        out = {advertising ? uint8_t{37} : uint8_t{12}, 0xC4, 0xA0, 0};  // channel, signal, noise, offenses
        detail::put_le(out, 0, 4);                                        // reference access address
        // dewhitened, signal valid; PDU type 2 or 3 for data from the central or the peripheral
        uint16_t pdu_type = rf_direction && !advertising ? (packet.from_central ? 2 : 3) : 0;
        detail::put_le(out, 0x0001 | 0x0002 | pdu_type << 7, 2);
    } else {
        uint8_t flags = (packet.crc_ok ? 1 : 0) | (packet.from_central ? 2 : 0) | (packet.encrypted ? 4 : 0);
        out = {0x01};                                         // board
        detail::put_le(out, 10 + packet.bytes.size(), 2);    // payload length
        out.push_back(2);                                     // protocol version
        detail::put_le(out, 0, 2);                            // packet counter
        out.push_back(0x06);                                  // event: a packet
        out.insert(out.end(), {10, flags, advertising ? uint8_t{37} : uint8_t{12}, 60});
        detail::put_le(out, 0, 2);                            // event counter
        detail::put_le(out, 0, 4);                            // time
    }
    out.insert(out.end(), packet.bytes.begin(), packet.bytes.end());
    return out;
}

}  // namespace air

// The ACL packets of `packets` as a sniffer sees them, with the advertising, connection set-ups and
// disconnections their events report (other commands and events have no place on the air), plus an encrypted
// connection.
// Advertising reports become the advertising PDUs they report, and a connection that completes
// is set up on the air then, with the peer's address (its private one, when given) as advertiser.
inline void advertising_on_air(air::Air& a, const TestPacket& event, std::map<uint32_t, bool>& connected) {
    const auto& e = event.bytes;
    if (e.size() < 4 || e[0] != 0x3E) return;
    auto address_at = [&](size_t at) {
        std::array<uint8_t, 6> address{};
        std::copy_n(e.begin() + static_cast<ptrdiff_t>(at), 6, address.begin());
        return address;
    };
    auto data_from = [&](size_t at) { return std::vector<uint8_t>(e.begin() + static_cast<ptrdiff_t>(at) + 1, e.begin() + static_cast<ptrdiff_t>(at) + 1 + e[at]); };
    switch (e[2]) {
        case 0x02: a.advertise(event.time_us, address_at(6), data_from(12), false); return;  // one report each
        case 0x0D: a.advertise(event.time_us, address_at(7), data_from(27), true); return;
        case 0x01:
        case 0x0A: {
            uint32_t access_address = air::access_address_of(e[4] | (e[5] & 0x0F) << 8);
            bool with_private = e[2] == 0x0A && address_at(20) != std::array<uint8_t, 6>{};
            a.connect(access_address, event.time_us, address_at(with_private ? 20 : 8));
            connected[access_address] = true;
            return;
        }
        default: return;
    }
}

// A Disconnection Complete becomes the central's LL_TERMINATE_IND.
inline void disconnection_on_air(air::Air& a, const TestPacket& event) {
    const auto& e = event.bytes;
    if (e.size() < 6 || e[0] != 0x05) return;
    a.control(air::access_address_of(e[3] | (e[4] & 0x0F) << 8), event.time_us, true, {0x02, e[5]});
}

inline std::vector<air::AirPacket> air_packets(const std::vector<TestPacket>& packets) {
    air::Air a;
    std::map<uint32_t, bool> connected;
    uint32_t acl_packets = 0;
    int64_t first = packets.empty() ? 0 : packets.front().time_us;
    for (const TestPacket& packet : packets) {
        if (packet.type == H4Type::Event) {
            advertising_on_air(a, packet, connected);
            disconnection_on_air(a, packet);
        }
        if (packet.type != H4Type::Acl || packet.bytes.size() < 4) continue;
        uint16_t handle = static_cast<uint16_t>(packet.bytes[0] | packet.bytes[1] << 8);
        uint32_t access_address = air::access_address_of(handle & 0x0FFF);
        if (!connected[access_address]) {
            a.connect(access_address, first - 50000 + 10000 * static_cast<int64_t>(connected.size()));
            connected[access_address] = true;
        }
        std::vector<uint8_t> payload(packet.bytes.begin() + 4, packet.bytes.end());
        uint8_t llid = ((handle >> 12) & 3) == 1 ? 1 : 2;
        auto cte_info = ++acl_packets % 3 == 0 ? std::optional<uint8_t>{0x14} : std::nullopt;  // AoA, 160 us
        a.data(access_address, packet.time_us, !packet.received, llid, payload, false, cte_info);
    }
    // The encrypted connection: pairing done, encryption starts, then only ciphertext.
    int64_t t = packets.empty() ? 0 : packets.back().time_us + 100000;
    uint32_t secret = air::ENCRYPTED_ACCESS_ADDRESS;
    a.connect(secret, t);
    a.control(secret, t + 10000, true, std::vector<uint8_t>(23, 0x03));          // LL_ENC_REQ
    a.control(secret, t + 10300, false, std::vector<uint8_t>(13, 0x04));         // LL_ENC_RSP
    a.control(secret, t + 20000, false, {0x05});                                // LL_START_ENC_REQ
    a.data(secret, t + 20300, true, 3, {0x9A, 0x11, 0xC3, 0x2E, 0x77}, true);   // LL_START_ENC_RSP, encrypted
    a.data(secret, t + 20600, false, 3, {0x41, 0x0D, 0xE8, 0x3B, 0x50}, true);
    for (int i = 0; i < 4; ++i) {
        std::vector<uint8_t> cipher{0x0B, 0x00, 0x04, 0x00, 0x1B, 0x0E, 0x00};  // looks like ATT, is not
        for (int k = 0; k < 12; ++k) cipher.push_back(static_cast<uint8_t>(0x5C * (i + 1) + k * 29));
        a.data(secret, t + 30000 + 7500 * i, i % 2 == 0, 2, cipher, true);
    }
    return std::move(a.packets);
}

inline std::vector<uint8_t> write_air_packets(AirFormat format, bool pcapng_file, const std::vector<air::AirPacket>& caught) {
    uint32_t link_type = static_cast<uint32_t>(format);
    if (!pcapng_file) {
        std::vector<uint8_t> out;
        for (uint64_t word : {0xA1B2C3D4ull}) detail::put_le(out, word, 4);
        detail::put_le(out, 2, 2);
        detail::put_le(out, 4, 2);
        detail::put_le(out, 0, 8);
        detail::put_le(out, 65535, 4);
        detail::put_le(out, link_type, 4);
        for (const auto& packet : caught) {
            auto data = air::framed(format, packet, pcapng_file);
            detail::put_le(out, static_cast<uint64_t>(packet.time_us / 1000000), 4);
            detail::put_le(out, static_cast<uint64_t>(packet.time_us % 1000000), 4);
            detail::put_le(out, data.size(), 4);
            detail::put_le(out, data.size(), 4);
            out.insert(out.end(), data.begin(), data.end());
        }
        return out;
    }
    pcapng::Writer w;
    w.big = true;
    w.block(pcapng::SECTION_HEADER, [&] {
        w.put(0x1A2B3C4D, 4);
        w.put(1, 2);
        w.put(0, 2);
        w.put(~uint64_t{0}, 8);
    });
    w.block(pcapng::INTERFACE, [&] {
        w.put(link_type, 2);
        w.put(0, 2);
        w.put(0, 4);
    });
    for (const auto& packet : caught) {
        auto data = air::framed(format, packet, pcapng_file);
        w.block(pcapng::ENHANCED_PACKET, [&] {
            auto units = static_cast<uint64_t>(packet.time_us);
            w.put(0, 4);
            w.put(units >> 32, 4);
            w.put(units & 0xFFFFFFFF, 4);
            w.put(data.size(), 4);
            w.put(data.size(), 4);
            w.out.insert(w.out.end(), data.begin(), data.end());
        });
    }
    return w.out;
}

inline std::vector<uint8_t> write_air_capture(AirFormat format, bool pcapng_file, const std::vector<TestPacket>& packets) {
    return write_air_packets(format, pcapng_file, air_packets(packets));
}

}  // namespace zris::testing
