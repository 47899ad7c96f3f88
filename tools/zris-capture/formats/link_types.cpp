/*
 * Turns the bytes of each framing into a CaptureRecord: fill_link_packet dispatches on the link
 * type, decoding H4 and monitor headers with h4_packet_type and monitor_packet_type and link-layer
 * sniffer headers into the record's LinkLayerHeader. Data too short for its framing returns early,
 * so the record keeps whatever the caller put in it.
 */
#include "formats/link_types.h"

#include "common/byte_order.h"

namespace zris::capture {

namespace {

// The big-endian direction word ahead of the H4 byte in link type 201.
constexpr size_t PHDR_DIRECTION_LEN = 4;
constexpr size_t MONITOR_HEADER_LEN = 4;

// Monitor opcodes (btsnoop keeps them in the low half of its record flags).
enum MonitorOpcode : uint16_t {
    MONITOR_COMMAND = 2, MONITOR_EVENT = 3, MONITOR_ACL_TX = 4, MONITOR_ACL_RX = 5,
    MONITOR_SCO_TX = 6, MONITOR_SCO_RX = 7, MONITOR_ISO_TX = 18, MONITOR_ISO_RX = 19,
};

// Only commands go from host to insole when the framing states no direction.
Direction direction_of_type(PacketType type) {
    return type == PacketType::Command ? Direction::HostToInsole : Direction::InsoleToHost;
}

// The RF header of link type 256, all little-endian: channel, signal, noise, access-address
// offenses, reference access address, flags.
constexpr size_t RF_HEADER_LEN = 10;
constexpr uint16_t RF_CRC_CHECKED = 0x0400, RF_CRC_VALID = 0x0800;
constexpr unsigned RF_PDU_TYPE_SHIFT = 7;  // 3 bits: 2 data from the central, 3 from the peripheral

void fill_rf_packet(std::span<const uint8_t> data, CaptureRecord& record) {
    // Shorter than the RF header: the record is left as it was.
    if (data.size() < RF_HEADER_LEN) return;
    uint16_t flags = load_le16(data.data() + 8);
    LinkLayerHeader& header = record.link_layer;
    // The CRC stays Unchecked unless the checked bit is set; flags 0x0C00 give Valid, 0x0400
    // Invalid.
    if (flags & RF_CRC_CHECKED) header.crc = (flags & RF_CRC_VALID) ? LinkLayerHeader::Crc::Valid : LinkLayerHeader::Crc::Invalid;
    // Flags 0x0100 give (0x0100 >> 7) & 7 = 2, from the central; any type but 2 or 3 leaves the
    // direction unset.
    unsigned pdu_type = (flags >> RF_PDU_TYPE_SHIFT) & 7;
    if (pdu_type == 2) header.direction = Direction::HostToInsole;
    if (pdu_type == 3) header.direction = Direction::InsoleToHost;
    record.type = PacketType::LinkLayer;
    record.packet = data.subspan(RF_HEADER_LEN);
}

// The sniffer header of link type 272 (protocol versions 2 and 3): board, payload length (2),
// protocol version, packet counter (2), packet id, then the packet header: its length, flags,
// channel, RSSI, event counter (2) and time (4).
constexpr size_t SNIFFER_PACKET_HEADER_AT = 7;
constexpr uint8_t SNIFFER_CRC_OK = 1, SNIFFER_FROM_CENTRAL = 2, SNIFFER_ENCRYPTED = 4;

void fill_sniffer_packet(std::span<const uint8_t> data, CaptureRecord& record) {
    // data[3] is the protocol version; at least nine bytes are needed so that the header length
    // and flags bytes exist.
    if (data.size() <= SNIFFER_PACKET_HEADER_AT + 1 || data[3] < 2 || data[3] > 3) return;
    size_t header_len = data[SNIFFER_PACKET_HEADER_AT];
    // The header length counts its own byte and the flags byte, so it must be at least 2; with 10
    // the packet starts at byte 17.
    if (header_len < 2 || data.size() < SNIFFER_PACKET_HEADER_AT + header_len) return;
    uint8_t flags = data[SNIFFER_PACKET_HEADER_AT + 1];
    LinkLayerHeader& header = record.link_layer;
    // Unlike the RF header, this one always states the CRC result.
    header.crc = (flags & SNIFFER_CRC_OK) ? LinkLayerHeader::Crc::Valid : LinkLayerHeader::Crc::Invalid;
    header.direction = (flags & SNIFFER_FROM_CENTRAL) ? Direction::HostToInsole : Direction::InsoleToHost;
    header.encrypted = (flags & SNIFFER_ENCRYPTED) != 0;
    record.type = PacketType::LinkLayer;
    record.packet = data.subspan(SNIFFER_PACKET_HEADER_AT + header_len);
}

}  // namespace

bool is_supported_link_type(uint32_t link_type) {
    return link_type == LINKTYPE_BLUETOOTH_HCI_H4 || link_type == LINKTYPE_BLUETOOTH_HCI_H4_WITH_PHDR ||
           link_type == LINKTYPE_BLUETOOTH_LINUX_MONITOR || link_type == LINKTYPE_BLUETOOTH_LE_LL_WITH_PHDR ||
           link_type == LINKTYPE_NORDIC_BLE;
}

PacketType h4_packet_type(uint8_t indicator) {
    switch (indicator) {
        case 1: return PacketType::Command;
        case 2: return PacketType::Acl;
        case 3: return PacketType::Sco;
        case 4: return PacketType::Event;
        case 5: return PacketType::Iso;
        default: return PacketType::Other;
    }
}

// Unknown opcodes leave `direction` untouched.
PacketType monitor_packet_type(uint16_t opcode, Direction& direction) {
    switch (opcode) {
        case MONITOR_COMMAND: direction = Direction::HostToInsole; return PacketType::Command;
        case MONITOR_EVENT: direction = Direction::InsoleToHost; return PacketType::Event;
        case MONITOR_ACL_TX: direction = Direction::HostToInsole; return PacketType::Acl;
        case MONITOR_ACL_RX: direction = Direction::InsoleToHost; return PacketType::Acl;
        case MONITOR_SCO_TX: direction = Direction::HostToInsole; return PacketType::Sco;
        case MONITOR_SCO_RX: direction = Direction::InsoleToHost; return PacketType::Sco;
        case MONITOR_ISO_TX: direction = Direction::HostToInsole; return PacketType::Iso;
        case MONITOR_ISO_RX: direction = Direction::InsoleToHost; return PacketType::Iso;
        default: return PacketType::Other;
    }
}

void fill_link_packet(uint32_t link_type, std::span<const uint8_t> data, std::optional<Direction> direction,
                      CaptureRecord& record) {
    switch (link_type) {
        case LINKTYPE_BLUETOOTH_HCI_H4_WITH_PHDR:
            // Needs the direction word and at least the H4 type byte.
            if (data.size() <= PHDR_DIRECTION_LEN) return;
            // Any non-zero direction word means received.
            direction = load_be32(data.data()) != 0 ? Direction::InsoleToHost : Direction::HostToInsole;
            // Drops the word, then goes on as plain H4.
            data = data.subspan(PHDR_DIRECTION_LEN);
            [[fallthrough]];
        case LINKTYPE_BLUETOOTH_HCI_H4:
            if (data.empty()) return;
            record.type = h4_packet_type(data[0]);
            // With no outside direction, type byte 4 gives Event and so InsoleToHost.
            record.direction = direction.value_or(direction_of_type(record.type));
            record.packet = data.subspan(1);
            return;
        case LINKTYPE_BLUETOOTH_LINUX_MONITOR:
            if (data.size() < MONITOR_HEADER_LEN) return;
            // Only this framing sets a controller, from the big-endian adapter index.
            record.controller = load_be16(data.data());
            record.type = monitor_packet_type(load_be16(data.data() + 2), record.direction);
            record.packet = data.subspan(MONITOR_HEADER_LEN);
            return;
        case LINKTYPE_BLUETOOTH_LE_LL_WITH_PHDR: return fill_rf_packet(data, record);
        case LINKTYPE_NORDIC_BLE: return fill_sniffer_packet(data, record);
        default: return;
    }
}

}  // namespace zris::capture
