#pragma once
// The packet framings that carry HCI or link-layer packets in pcap and pcapng files (their link
// types) and in btsnoop logs, turned into one CaptureRecord.

#include <cstdint>
#include <optional>
#include <span>

#include "formats/capture_record.h"

namespace zris::capture {

enum LinkType : uint32_t {
    LINKTYPE_BLUETOOTH_HCI_H4 = 187,            // an H4 type byte, then the packet
    LINKTYPE_BLUETOOTH_HCI_H4_WITH_PHDR = 201,  // a big-endian direction word, then as 187
    LINKTYPE_BLUETOOTH_LINUX_MONITOR = 254,     // big-endian adapter index and monitor opcode
    LINKTYPE_BLUETOOTH_LE_LL_WITH_PHDR = 256,   // link-layer packets behind a 10-byte RF header
    LINKTYPE_NORDIC_BLE = 272,                  // link-layer packets behind a sniffer's header
};

// The link types read: HCI (187, 201, 254) and link layer (256, 272).
bool is_supported_link_type(uint32_t link_type);

// The H4 packet-type byte that leads each packet of the UART framings.
PacketType h4_packet_type(uint8_t indicator);

// A Linux monitor opcode's packet type and direction.
PacketType monitor_packet_type(uint16_t opcode, Direction& direction);

// Fills the record's type, direction, controller and packet from `data` framed as `link_type`.
// `direction` comes from outside the packet where the file has it (pcapng packet flags); else a
// framing without one sends commands, and receives events and data.
void fill_link_packet(uint32_t link_type, std::span<const uint8_t> data, std::optional<Direction> direction,
                      CaptureRecord& record);

}  // namespace zris::capture
