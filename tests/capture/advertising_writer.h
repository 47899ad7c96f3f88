#pragma once
// HCI events of advertising and connection set-up for test captures: LE Advertising Reports,
// legacy and extended, with manufacturer data, and LE Connection Complete, legacy and enhanced.

#include <array>
#include <cstdint>
#include <vector>

#include "test_packet.h"

namespace zris::testing {

using Address = std::array<uint8_t, 6>;  // least significant byte first, as on the wire

inline constexpr uint8_t LE_META_EVENT = 0x3E;
inline constexpr uint8_t SUBEVENT_CONNECTION_COMPLETE = 0x01, SUBEVENT_ADVERTISING_REPORT = 0x02,
                         SUBEVENT_ENHANCED_CONNECTION_COMPLETE = 0x0A, SUBEVENT_EXTENDED_ADVERTISING_REPORT = 0x0D;

// Advertising data: the flags, then one manufacturer-specific structure per (company, payload).
inline std::vector<uint8_t> advertising_data(const std::vector<std::pair<uint16_t, std::vector<uint8_t>>>& manufacturer) {
    std::vector<uint8_t> data{0x02, 0x01, 0x06};
    for (const auto& [company, payload] : manufacturer) {
        data.push_back(static_cast<uint8_t>(3 + payload.size()));
        data.push_back(0xFF);
        detail::put_le(data, company, 2);
        data.insert(data.end(), payload.begin(), payload.end());
    }
    return data;
}

inline std::vector<uint8_t> le_meta_event(uint8_t subevent, const std::vector<uint8_t>& parameters) {
    std::vector<uint8_t> event{LE_META_EVENT, static_cast<uint8_t>(1 + parameters.size()), subevent};
    event.insert(event.end(), parameters.begin(), parameters.end());
    return event;
}

// One report of a connectable undirected advertisement (ADV_IND) from a random address.
inline std::vector<uint8_t> advertising_report(const Address& address, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> p{1, 0x00, 0x01};  // one report, ADV_IND, random address
    p.insert(p.end(), address.begin(), address.end());
    p.push_back(static_cast<uint8_t>(data.size()));
    p.insert(p.end(), data.begin(), data.end());
    p.push_back(0xC4);  // RSSI
    return le_meta_event(SUBEVENT_ADVERTISING_REPORT, p);
}

// One extended report: connectable, complete, from a random address on LE 1M, no direct address.
inline std::vector<uint8_t> extended_advertising_report(const Address& address, const std::vector<uint8_t>& data) {
    std::vector<uint8_t> p{1, 0x01, 0x00, 0x01};  // one report, event type (connectable), random address
    p.insert(p.end(), address.begin(), address.end());
    p.insert(p.end(), {0x01, 0x00, 0xFF, 0x7F, 0xC4, 0x00, 0x00});  // PHYs, SID, Tx power, RSSI, interval
    p.insert(p.end(), 7, 0x00);                                            // direct address type and address
    p.push_back(static_cast<uint8_t>(data.size()));
    p.insert(p.end(), data.begin(), data.end());
    return le_meta_event(SUBEVENT_EXTENDED_ADVERTISING_REPORT, p);
}

// Success, as central, with a random peer; interval, latency, timeout and clock accuracy after.
inline std::vector<uint8_t> connection_complete(uint16_t handle, const Address& peer) {
    std::vector<uint8_t> p{0x00};
    detail::put_le(p, handle, 2);
    p.insert(p.end(), {0x00, 0x01});
    p.insert(p.end(), peer.begin(), peer.end());
    p.insert(p.end(), {0x18, 0x00, 0x00, 0x00, 0x48, 0x00, 0x00});
    return le_meta_event(SUBEVENT_CONNECTION_COMPLETE, p);
}

// As connection_complete, with the local and the peer's resolvable private addresses.
inline std::vector<uint8_t> enhanced_connection_complete(uint16_t handle, const Address& peer, const Address& peer_private) {
    std::vector<uint8_t> p{0x00};
    detail::put_le(p, handle, 2);
    p.insert(p.end(), {0x00, 0x03});  // central, peer's random identity address
    p.insert(p.end(), peer.begin(), peer.end());
    p.insert(p.end(), 6, 0x00);  // no local private address
    p.insert(p.end(), peer_private.begin(), peer_private.end());
    p.insert(p.end(), {0x18, 0x00, 0x00, 0x00, 0x48, 0x00, 0x00});
    return le_meta_event(SUBEVENT_ENHANCED_CONNECTION_COMPLETE, p);
}

}  // namespace zris::testing
