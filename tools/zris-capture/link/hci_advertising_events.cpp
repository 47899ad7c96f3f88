#include "link/hci_advertising_events.h"

#include <algorithm>

#include "link/advertising_data.h"
#include "common/byte_order.h"

namespace zris::capture {

namespace {

constexpr uint8_t LE_META_EVENT = 0x3E;
enum LeSubevent : uint8_t {
    LE_CONNECTION_COMPLETE = 0x01,
    LE_ADVERTISING_REPORT = 0x02,
    LE_ENHANCED_CONNECTION_COMPLETE = 0x0A,
    LE_EXTENDED_ADVERTISING_REPORT = 0x0D,
    LE_ENHANCED_CONNECTION_COMPLETE_V2 = 0x29,
};

// Offsets within a report: event type, address type, address, then (extended reports only) PHYs,
// SID, powers, interval and direct address, then the data length and the data.
constexpr size_t LEGACY_REPORT_ADDRESS = 2, LEGACY_REPORT_DATA_LENGTH = 8;
constexpr size_t EXTENDED_REPORT_ADDRESS = 3, EXTENDED_REPORT_DATA_LENGTH = 23;
constexpr size_t RSSI_LEN = 1;  // after the data, in legacy reports only

// Connection Complete: status, handle, role, peer address type, peer address. The enhanced ones
// also give the peer's resolvable private address, after the local one.
constexpr size_t CONNECTION_HANDLE = 1, CONNECTION_PEER_ADDRESS = 5, CONNECTION_LEN = 11;
constexpr size_t ENHANCED_PEER_PRIVATE_ADDRESS = 17, ENHANCED_LEN = 23;

AddressBytes address_at(std::span<const uint8_t> bytes, size_t at) {
    AddressBytes address;
    std::copy_n(bytes.begin() + static_cast<ptrdiff_t>(at), address.size(), address.begin());
    return address;
}

// Reports follow each other, each with its own data length; a report that runs past the end
// ends the reading.
void read_reports(const CaptureRecord& event, std::span<const uint8_t> reports, bool extended, ConnectionSides& sides) {
    size_t address_at_offset = extended ? EXTENDED_REPORT_ADDRESS : LEGACY_REPORT_ADDRESS;
    size_t data_length_at = extended ? EXTENDED_REPORT_DATA_LENGTH : LEGACY_REPORT_DATA_LENGTH;
    size_t trailer = extended ? 0 : RSSI_LEN;
    if (reports.empty()) return;
    size_t count = reports[0];
    auto rest = reports.subspan(1);
    for (size_t i = 0; i < count && rest.size() > data_length_at; ++i) {
        size_t data_length = rest[data_length_at];
        size_t report_len = data_length_at + 1 + data_length + trailer;
        if (report_len > rest.size()) return;
        if (auto side = side_in_advertising_data(rest.subspan(data_length_at + 1, data_length))) {
            sides.advertised(event.controller, address_at(rest, address_at_offset), *side);
        }
        rest = rest.subspan(report_len);
    }
}

void read_connection(const CaptureRecord& event, std::span<const uint8_t> parameters, bool enhanced, ConnectionSides& sides) {
    if (parameters.size() < (enhanced ? ENHANCED_LEN : CONNECTION_LEN) || parameters[0] != 0) return;
    ConnectionKey connection{event.controller, static_cast<uint32_t>(load_le16(parameters.data() + CONNECTION_HANDLE) & 0x0FFF)};
    // With address resolution the peer address is the identity one, and the insole may have been
    // reported under its resolvable private address, which the enhanced event adds.
    AddressBytes peer[] = {address_at(parameters, CONNECTION_PEER_ADDRESS),
                           enhanced ? address_at(parameters, ENHANCED_PEER_PRIVATE_ADDRESS) : AddressBytes{}};
    sides.connected(connection, std::span<const AddressBytes>(peer, enhanced ? 2 : 1));
}

}  // namespace

void read_advertising_event(const CaptureRecord& event, ConnectionSides& sides) {
    const auto& packet = event.packet;
    if (event.type != PacketType::Event || packet.size() < 3 || packet[0] != LE_META_EVENT) return;
    auto parameters = packet.subspan(2, std::min<size_t>(packet[1], packet.size() - 2));
    if (parameters.empty()) return;
    auto after_subevent = parameters.subspan(1);
    switch (parameters[0]) {
        case LE_ADVERTISING_REPORT: return read_reports(event, after_subevent, false, sides);
        case LE_EXTENDED_ADVERTISING_REPORT: return read_reports(event, after_subevent, true, sides);
        case LE_CONNECTION_COMPLETE: return read_connection(event, after_subevent, false, sides);
        case LE_ENHANCED_CONNECTION_COMPLETE:
        case LE_ENHANCED_CONNECTION_COMPLETE_V2: return read_connection(event, after_subevent, true, sides);
        default: return;
    }
}

}  // namespace zris::capture
