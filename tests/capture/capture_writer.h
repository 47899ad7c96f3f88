/*
 * Turns a list of test packets into the bytes of one capture file. write_capture picks the writer
 * from the kind: pcapng, PacketLogger and the over-the-air kinds go to their own writers, while
 * btsnoop and pcap are built here, one header followed by one record per packet. kind_name gives
 * each kind a short label. For payloads, att_frame builds an ATT PDU, att_l2cap wraps it in an
 * L2CAP header, and acl_fragments splits that frame into ACL packets.
 */
#pragma once
// Writes small Bluetooth captures for tests: btsnoop with datalinks 1001, 1002 and 2001, pcap
// with link type 201 in either byte order with micro- or nanosecond timestamps, pcapng and
// PacketLogger. Also builds the ACL packets of an ATT PDU, fragmented to a given size.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "link_layer_writer.h"
#include "packet_logger_writer.h"
#include "pcapng_writer.h"
#include "test_packet.h"

namespace zris::testing {

// Order matters: write_capture tests `kind >= PcapMicroBig` and `kind >= AirRfPcap`, so inserting
// or moving an enumerator changes which writer a kind gets.
enum class CaptureKind {
    BtsnoopH1, BtsnoopH4, BtsnoopMonitor, PcapMicroBig, PcapMicroLittle, PcapNanoBig, PcapNanoLittle,
    PcapngLittle, PcapngBig, PacketLoggerBig, PacketLoggerLittle,
    AirRfPcap, AirRfPcapng, AirSnifferPcap, AirSnifferPcapng,  // link-layer captures
};

// Holds only the eleven HCI-level kinds; the four air kinds are listed separately in
// AIR_CAPTURE_KINDS.
inline constexpr CaptureKind ALL_CAPTURE_KINDS[] = {
    CaptureKind::BtsnoopH1,    CaptureKind::BtsnoopH4,       CaptureKind::BtsnoopMonitor, CaptureKind::PcapMicroBig,
    CaptureKind::PcapMicroLittle, CaptureKind::PcapNanoBig, CaptureKind::PcapNanoLittle, CaptureKind::PcapngLittle,
    CaptureKind::PcapngBig, CaptureKind::PacketLoggerBig, CaptureKind::PacketLoggerLittle,
};

// Captures sniffed over the air: see link_layer_writer.h for what they hold beside the traffic.
inline constexpr CaptureKind AIR_CAPTURE_KINDS[] = {
    CaptureKind::AirRfPcap, CaptureKind::AirRfPcapng, CaptureKind::AirSnifferPcap, CaptureKind::AirSnifferPcapng,
};

inline std::string kind_name(CaptureKind kind) {
    switch (kind) {
        case CaptureKind::BtsnoopH1: return "btsnoop_1001";
        case CaptureKind::BtsnoopH4: return "btsnoop_1002";
        case CaptureKind::BtsnoopMonitor: return "btsnoop_2001";
        case CaptureKind::PcapMicroBig: return "pcap_us_be";
        case CaptureKind::PcapMicroLittle: return "pcap_us_le";
        case CaptureKind::PcapNanoBig: return "pcap_ns_be";
        case CaptureKind::PcapNanoLittle: return "pcap_ns_le";
        case CaptureKind::PcapngLittle: return "pcapng_le";
        case CaptureKind::PcapngBig: return "pcapng_be";
        case CaptureKind::PacketLoggerBig: return "pklg_be";
        case CaptureKind::PacketLoggerLittle: return "pklg_le";
        case CaptureKind::AirRfPcap: return "air_256_pcap";
        case CaptureKind::AirRfPcapng: return "air_256_pcapng";
        case CaptureKind::AirSnifferPcap: return "air_272_pcap";
        case CaptureKind::AirSnifferPcapng: return "air_272_pcapng";
    }
    // Reached only for a value outside the enumerators, such as an integer cast to CaptureKind.
    return "?";
}

// Microseconds between year 0 and 1970 in btsnoop's reckoning.
inline constexpr int64_t BTSNOOP_EPOCH_OFFSET_US = 62168256000000000;

inline std::vector<uint8_t> write_capture(CaptureKind kind, const std::vector<TestPacket>& packets) {
    if (kind == CaptureKind::PcapngLittle || kind == CaptureKind::PcapngBig) {
        return write_pcapng(kind == CaptureKind::PcapngBig, packets);
    }
    if (kind == CaptureKind::PacketLoggerLittle || kind == CaptureKind::PacketLoggerBig) {
        return write_packet_logger(kind == CaptureKind::PacketLoggerBig, packets);
    }
    if (kind >= CaptureKind::AirRfPcap) {
        bool rf = kind == CaptureKind::AirRfPcap || kind == CaptureKind::AirRfPcapng;
        bool pcapng_file = kind == CaptureKind::AirRfPcapng || kind == CaptureKind::AirSnifferPcapng;
        return write_air_capture(rf ? AirFormat::RfHeader : AirFormat::SnifferHeader, pcapng_file, packets);
    }
    using detail::put_be;
    using detail::put_le;
    std::vector<uint8_t> out;
    // pcapng and PacketLogger kinds also compare greater, but they have already returned, so only
    // the four pcap kinds set this.
    bool pcap = kind >= CaptureKind::PcapMicroBig;
    bool big = kind == CaptureKind::PcapMicroBig || kind == CaptureKind::PcapNanoBig;
    bool nano = kind == CaptureKind::PcapNanoBig || kind == CaptureKind::PcapNanoLittle;
    // For btsnoop `big` is false, which is why the btsnoop branches call put_be directly instead
    // of these lambdas.
    auto put32 = [&](uint64_t value) { big ? put_be(out, value, 4) : put_le(out, value, 4); };
    auto put16 = [&](uint64_t value) { big ? put_be(out, value, 2) : put_le(out, value, 2); };
    if (pcap) {
        // The magic is written in the file's own byte order, so it tells a reader both byte order
        // and timestamp resolution. After it come version 2.4, zero zone and accuracy, snap length
        // 65535 and link type 201.
        put32(nano ? 0xA1B23C4D : 0xA1B2C3D4);
        put16(2);
        put16(4);
        put32(0);
        put32(0);
        put32(65535);
        put32(201);
    } else {
        // Eight-byte identification (text plus NUL), then version 1 and the datalink, all
        // big-endian as btsnoop requires.
        for (char c : std::string("btsnoop")) out.push_back(static_cast<uint8_t>(c));
        out.push_back(0);
        put_be(out, 1, 4);
        put_be(out, kind == CaptureKind::BtsnoopH1 ? 1001 : kind == CaptureKind::BtsnoopH4 ? 1002 : 2001, 4);
    }
    for (const TestPacket& packet : packets) {
        std::vector<uint8_t> data;
        uint32_t flags = packet.received ? 1 : 0;
        if (pcap) {
            // The link type 201 direction word is big-endian even in little-endian files, and the
            // H4 type byte follows it.
            put_be(data, packet.received ? 1 : 0, 4);
            data.push_back(static_cast<uint8_t>(packet.type));
        } else if (kind == CaptureKind::BtsnoopH4) {
            data.push_back(static_cast<uint8_t>(packet.type));
        } else if (kind == CaptureKind::BtsnoopH1) {
            // H1 records carry no type byte, so bit 1 of the flags is the only mark that a packet
            // is not ACL.
            if (packet.type != H4Type::Acl) flags |= 2;
        } else {
            // Opcodes are 2 for command, 3 for event, and 4 or 5 for sent or received ACL, with
            // the controller index above them; a received ACL packet on controller 1 gives
            // 0x00010005.
            uint32_t opcode = packet.type == H4Type::Command ? 2 : packet.type == H4Type::Event ? 3 : packet.received ? 5 : 4;
            flags = uint32_t{packet.controller} << 16 | opcode;
        }
        data.insert(data.end(), packet.bytes.begin(), packet.bytes.end());
        if (pcap) {
            // For 3,500,123 us this gives 3 s and 500123, written as 500123000 in nanosecond
            // files.
            int64_t seconds = packet.time_us / 1000000;
            int64_t micros = packet.time_us % 1000000;
            put32(static_cast<uint64_t>(seconds));
            put32(static_cast<uint64_t>(nano ? micros * 1000 : micros));
            put32(data.size());
            put32(data.size());
        } else {
            // Original and included lengths are equal, and the drop count is zero.
            put_be(out, data.size(), 4);
            put_be(out, data.size(), 4);
            put_be(out, flags, 4);
            put_be(out, 0, 4);
            // Time 0 is written as 62168256000000000.
            put_be(out, static_cast<uint64_t>(packet.time_us + BTSNOOP_EPOCH_OFFSET_US), 8);
        }
        out.insert(out.end(), data.begin(), data.end());
    }
    return out;
}

// An L2CAP frame on the ATT channel carrying `pdu`.
inline std::vector<uint8_t> att_l2cap(std::span<const uint8_t> pdu) {
    std::vector<uint8_t> frame;
    // The length counts only the PDU, not this 4-byte header; channel 4 is ATT.
    detail::put_le(frame, pdu.size(), 2);
    detail::put_le(frame, 4, 2);
    frame.insert(frame.end(), pdu.begin(), pdu.end());
    return frame;
}

// An L2CAP frame on the ATT channel carrying `opcode`, `handle` and `value`.
inline std::vector<uint8_t> att_frame(uint8_t opcode, uint16_t handle, std::span<const uint8_t> value) {
    std::vector<uint8_t> pdu{opcode};
    detail::put_le(pdu, handle, 2);
    pdu.insert(pdu.end(), value.begin(), value.end());
    return att_l2cap(pdu);
}

// ACL packets carrying `l2cap` on `connection`, at most `max_fragment` data bytes each. Sent
// packets start non-flushable (0), received ones flushable (2); the rest are continuations (1).
inline std::vector<std::vector<uint8_t>> acl_fragments(uint16_t connection, bool received,
                                                       std::span<const uint8_t> l2cap, size_t max_fragment) {
    std::vector<std::vector<uint8_t>> packets;
    // A 600-byte frame with max_fragment 251 gives packets of 251, 251 and 98 bytes. An empty
    // frame gives no packets.
    for (size_t at = 0; at < l2cap.size(); at += max_fragment) {
        size_t n = std::min(max_fragment, l2cap.size() - at);
        uint16_t boundary = at == 0 ? (received ? 2 : 0) : 1;
        std::vector<uint8_t> packet;
        // The connection handle takes the low bits and the boundary flag goes in bits 12-13; the
        // length that follows is this fragment's size only.
        detail::put_le(packet, connection | boundary << 12, 2);
        detail::put_le(packet, n, 2);
        packet.insert(packet.end(), l2cap.begin() + static_cast<ptrdiff_t>(at), l2cap.begin() + static_cast<ptrdiff_t>(at + n));
        packets.push_back(std::move(packet));
    }
    return packets;
}

}  // namespace zris::testing
