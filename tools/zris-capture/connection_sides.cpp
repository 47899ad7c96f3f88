/*
 * Tracks which side a connection's device is on, from two sources: the side last given for an
 * advertiser's address on a controller, and the side a message itself stated. advertised() fills
 * the advertiser table, connected() seeds a connection's sides from its addresses, name_side()
 * records stated sides and fills in samples that lack one, and ended() forgets the connection.
 * Both tables go through touch_entry with one shared touch counter and their own size caps.
 */
#include "connection_sides.h"

#include "least_recent_table.h"

namespace zris::capture {

// Packs the controller plus one (0 when absent, so it differs from controller 0) with the address
// bytes, folds the 64 bits to 32 and reuses the connection-key hash.
size_t ConnectionSides::AdvertiserHash::operator()(const Advertiser& key) const {
    uint64_t packed = key.controller ? *key.controller + 1u : 0u;
    for (uint8_t byte : key.address) packed = packed << 8 | byte;
    return ConnectionKeyHash{}(ConnectionKey{std::nullopt, static_cast<uint32_t>(packed ^ packed >> 32)});
}

void ConnectionSides::advertised(ControllerIndex controller, const AddressBytes& address, DeviceId side) {
    // touch_entry creates or finds the entry, stamps it with the counter and keeps the table
    // within MAX_ADVERTISERS; the callback passed does nothing.
    touch_entry(advertisers_, Advertiser{controller, address}, MAX_ADVERTISERS, ++touches_, [](const auto&, const auto&) {})
        ->second.side = side;
}

void ConnectionSides::connected(const ConnectionKey& connection, std::span<const AddressBytes> addresses) {
    Sides& sides = sides_of(connection);
    // Both sides are cleared first, so a reused key never keeps a stale side, and empty addresses
    // leave both as DEVICE_NONE.
    sides.advertised = sides.stated = DeviceId::DEVICE_NONE;
    // The first address with a known advertiser on the same controller wins.
    for (const AddressBytes& address : addresses) {
        auto found = advertisers_.find(Advertiser{connection.controller, address});
        if (found == advertisers_.end()) continue;
        sides.advertised = found->second.side;
        return;
    }
}

void ConnectionSides::ended(const ConnectionKey& connection) { connections_.erase(connection); }

void ConnectionSides::name_side(const ConnectionKey& connection, InsoleResp& message) {
    DeviceId* info_side = message.device_info ? &message.device_info->device_id : nullptr;
    DeviceId* sample_side = message.sensor_data ? &message.sensor_data->device_id : nullptr;
    // Nothing to learn or fill: no sample, and the device info, if any, names no side.
    if (sample_side == nullptr && (info_side == nullptr || *info_side == DeviceId::DEVICE_NONE)) return;
    Sides& sides = sides_of(connection);
    // Sample after info, so a sample's side overrides the info's when both state one.
    for (const DeviceId* said : {info_side, sample_side}) {
        if (said != nullptr && *said != DeviceId::DEVICE_NONE) sides.stated = *said;
    }
    if (sample_side != nullptr && *sample_side == DeviceId::DEVICE_NONE) {
        *sample_side = sides.stated != DeviceId::DEVICE_NONE ? sides.stated : sides.advertised;
    }
}

ConnectionSides::Sides& ConnectionSides::sides_of(const ConnectionKey& connection) {
    return touch_entry(connections_, connection, MAX_CONNECTIONS, ++touches_, [](const auto&, const auto&) {})->second;
}

}  // namespace zris::capture
