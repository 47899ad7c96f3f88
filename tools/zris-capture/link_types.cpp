/*
 * Turns the raw bytes of an HCI capture record into an HciRecord: its packet type, its direction,
 * its controller where the format names one, and the packet after the framing. fill_link_packet
 * picks the framing from the link type. The direction-prefixed H4 form strips a 4-byte big-endian
 * direction word and falls through into plain H4, whose first byte is the packet indicator. The
 * Linux monitor form reads a controller index and an opcode from a 4-byte big-endian header. Data
 * too short for its framing, or an unknown link type, leaves the record as the caller passed it.
 */
#include "link_types.h"

#include "byte_order.h"

namespace zris::capture {

namespace {

constexpr size_t PHDR_DIRECTION_LEN = 4;
constexpr size_t MONITOR_HEADER_LEN = 4;

// Monitor opcodes (btsnoop keeps them in the low half of its record flags).
enum MonitorOpcode : uint16_t {
    MONITOR_COMMAND = 2, MONITOR_EVENT = 3, MONITOR_ACL_TX = 4, MONITOR_ACL_RX = 5,
    MONITOR_SCO_TX = 6, MONITOR_SCO_RX = 7, MONITOR_ISO_TX = 18, MONITOR_ISO_RX = 19,
};

// Used only when no direction is known: commands go host to insole, and every other type (events,
// ACL, SCO, ISO, Other) goes insole to host.
Direction direction_of_type(HciPacketType type) {
    return type == HciPacketType::Command ? Direction::HostToInsole : Direction::InsoleToHost;
}

}  // namespace

bool is_hci_link_type(uint32_t link_type) {
    return link_type == LINKTYPE_BLUETOOTH_HCI_H4 || link_type == LINKTYPE_BLUETOOTH_HCI_H4_WITH_PHDR ||
           link_type == LINKTYPE_BLUETOOTH_LINUX_MONITOR;
}

HciPacketType h4_packet_type(uint8_t indicator) {
    switch (indicator) {
        case 1: return HciPacketType::Command;
        case 2: return HciPacketType::Acl;
        case 3: return HciPacketType::Sco;
        case 4: return HciPacketType::Event;
        case 5: return HciPacketType::Iso;
        default: return HciPacketType::Other;
    }
}

// Direction is written only for the eight known opcodes; any other opcode yields Other and leaves
// the caller's direction untouched.
HciPacketType monitor_packet_type(uint16_t opcode, Direction& direction) {
    switch (opcode) {
        case MONITOR_COMMAND: direction = Direction::HostToInsole; return HciPacketType::Command;
        case MONITOR_EVENT: direction = Direction::InsoleToHost; return HciPacketType::Event;
        case MONITOR_ACL_TX: direction = Direction::HostToInsole; return HciPacketType::Acl;
        case MONITOR_ACL_RX: direction = Direction::InsoleToHost; return HciPacketType::Acl;
        case MONITOR_SCO_TX: direction = Direction::HostToInsole; return HciPacketType::Sco;
        case MONITOR_SCO_RX: direction = Direction::InsoleToHost; return HciPacketType::Sco;
        case MONITOR_ISO_TX: direction = Direction::HostToInsole; return HciPacketType::Iso;
        case MONITOR_ISO_RX: direction = Direction::InsoleToHost; return HciPacketType::Iso;
        default: return HciPacketType::Other;
    }
}

void fill_link_packet(uint32_t link_type, std::span<const uint8_t> data, std::optional<Direction> direction,
                      HciRecord& record) {
    switch (link_type) {
        case LINKTYPE_BLUETOOTH_HCI_H4_WITH_PHDR:
            // At least one byte must remain after the direction word for the H4 indicator: exactly
            // 4 bytes returns with the record unchanged.
            if (data.size() <= PHDR_DIRECTION_LEN) return;
            // Any non-zero direction word means received.
            direction = be32(data.data()) != 0 ? Direction::InsoleToHost : Direction::HostToInsole;
            data = data.subspan(PHDR_DIRECTION_LEN);
            // The rest is a plain H4 packet whose direction is now fixed by the direction word.
            [[fallthrough]];
        case LINKTYPE_BLUETOOTH_HCI_H4:
            if (data.empty()) return;
            record.type = h4_packet_type(data[0]);
            // A known direction, from the caller or from the direction word, wins over the one
            // inferred from the packet type.
            record.direction = direction.value_or(direction_of_type(record.type));
            record.packet = data.subspan(1);
            return;
        case LINKTYPE_BLUETOOTH_LINUX_MONITOR:
            // An exactly 4-byte record passes this check and yields an empty packet.
            if (data.size() < MONITOR_HEADER_LEN) return;
            record.controller = be16(data.data());
            record.type = monitor_packet_type(be16(data.data() + 2), record.direction);
            record.packet = data.subspan(MONITOR_HEADER_LEN);
            return;
        default: return;
    }
}

}  // namespace zris::capture
