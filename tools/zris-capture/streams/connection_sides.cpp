/*
 * Keeps two bounded tables: the side each advertiser announced, keyed by controller and address,
 * and the advertised and stated sides of each connection. Both tables share one touch counter, and
 * `touch_entry` evicts the least recently touched entry when a table is full. A connection takes
 * on an advertised side only if the advertising came before `connected`. `learn` records what the
 * insole states, `side_of` reads the result without creating an entry, and `ended` forgets the
 * connection.
 */
#include "streams/connection_sides.h"

#include "link/least_recent_table.h"

namespace zris::capture {

// Packs the controller, shifted by one so that "no controller" (0) differs from controller 0, and
// the six address bytes into 64 bits. It then folds the high half into the low 32 bits and reuses
// the connection-key hash on that value.
size_t ConnectionSides::AdvertiserHash::operator()(const Advertiser& key) const {
    uint64_t packed = key.controller ? *key.controller + 1u : 0u;
    for (uint8_t byte : key.address) packed = packed << 8 | byte;
    return ConnectionKeyHash{}(ConnectionKey{std::nullopt, static_cast<uint32_t>(packed ^ packed >> 32)});
}

void ConnectionSides::advertised(ControllerIndex controller, const AddressBytes& address, DeviceId side) {
    // The eviction callback does nothing, so a forgotten advertiser simply loses its side.
    // Advertising again refreshes both the side and the entry's recency.
    touch_entry(advertisers_, Advertiser{controller, address}, MAX_ADVERTISERS, ++touches_, [](const auto&, const auto&) {})
        ->second.side = side;
}

// Both sides are reset first, so a reused connection key does not keep a stale stated side. The
// first address that has an advertiser entry decides the side, and the later addresses are not
// consulted.
void ConnectionSides::connected(const ConnectionKey& connection, std::span<const AddressBytes> addresses) {
    Sides& sides = sides_of(connection);
    sides.advertised = sides.stated = DeviceId::DEVICE_NONE;
    for (const AddressBytes& address : addresses) {
        auto found = advertisers_.find(Advertiser{connection.controller, address});
        if (found == advertisers_.end()) continue;
        sides.advertised = found->second.side;
        return;
    }
}

void ConnectionSides::ended(const ConnectionKey& connection) { connections_.erase(connection); }

// Sensor data is checked after device info, so when one message carries both ids the sample's id
// wins. A message naming no side only reads the table and never adds an entry.
DeviceId ConnectionSides::learn(const ConnectionKey& connection, const InsoleResp& message) {
    DeviceId said = DeviceId::DEVICE_NONE;
    if (message.device_info && message.device_info->device_id != DeviceId::DEVICE_NONE) said = message.device_info->device_id;
    if (message.sensor_data && message.sensor_data->device_id != DeviceId::DEVICE_NONE) said = message.sensor_data->device_id;
    if (said == DeviceId::DEVICE_NONE) return side_of(connection);
    Sides& sides = sides_of(connection);
    sides.stated = said;
    return sides.known();
}

DeviceId ConnectionSides::side_of(const ConnectionKey& connection) const {
    auto found = connections_.find(connection);
    return found == connections_.end() ? DeviceId::DEVICE_NONE : found->second.known();
}

// Creates the entry when it is missing and refreshes its recency either way.
ConnectionSides::Sides& ConnectionSides::sides_of(const ConnectionKey& connection) {
    return touch_entry(connections_, connection, MAX_CONNECTIONS, ++touches_, [](const auto&, const auto&) {})->second;
}

}  // namespace zris::capture
