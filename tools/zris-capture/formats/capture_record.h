#pragma once
// One packet as a capture holds it, whatever the file format: an HCI packet, or a link-layer
// packet caught over the air.

#include <cstdint>
#include <optional>
#include <span>

namespace zris::capture {

// Seen from the host: what it sent goes to the insole, what it received comes from it.
enum class Direction : uint8_t { HostToInsole, InsoleToHost };

// The HCI packet types, a link-layer packet sniffed over the air, or none of them.
enum class PacketType : uint8_t { Command, Acl, Sco, Event, Iso, LinkLayer, Other };

// What a sniffer's header says of a link-layer packet. The central is the host, the peripheral
// the insole.
struct LinkLayerHeader {
    enum class Crc : uint8_t { Unchecked, Valid, Invalid };
    std::optional<Direction> direction;
    Crc crc = Crc::Unchecked;
    bool encrypted = false;
};

// The controller a packet went through: a monitor adapter or a pcapng interface. Absent in the
// formats that hold one controller only, so that their output names none; present on every
// packet of the formats that can hold several, so that every line of theirs names it.
using ControllerIndex = std::optional<uint16_t>;

struct CaptureRecord {
    uint64_t offset = 0;       // of the record in the capture file
    int64_t time_us = 0;       // capture time, microseconds since the Unix epoch
    ControllerIndex controller;
    Direction direction = Direction::HostToInsole;
    PacketType type = PacketType::Other;
    // The HCI packet without any type byte, or the link-layer packet from its access address to
    // its CRC; valid until the next record.
    std::span<const uint8_t> packet;
    LinkLayerHeader link_layer;  // link-layer packets only
};

}  // namespace zris::capture
