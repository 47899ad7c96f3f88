#pragma once
// Which insole each connection is with. Advertising names the side of an advertiser's address; a
// connection set up with that address as its peer takes it on. What the insole itself says in its
// stream (its device information, its samples) overrules the advertising.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>

#include "link/connection_key.h"
#include "protocol/insole_resp.h"

namespace zris::capture {

// A device address as it travels: least significant byte first. Its type (public or random) is
// left out: an insole's address is the same in its advertising and in the connection.
using AddressBytes = std::array<uint8_t, 6>;

class ConnectionSides {
public:
    void advertised(ControllerIndex controller, const AddressBytes& address, DeviceId side);
    // A connection set up with a peer known by `addresses` (its identity and its private one, say):
    // it takes on the side the first of them that advertised one named, or none.
    void connected(const ConnectionKey& connection, std::span<const AddressBytes> addresses);
    void ended(const ConnectionKey& connection);
    // Learns what a message from the insole says of its side; the connection's side after it.
    DeviceId learn(const ConnectionKey& connection, const InsoleResp& message);
    // The connection's side as known so far, DEVICE_NONE when nothing named it.
    DeviceId side_of(const ConnectionKey& connection) const;

    // Bounds against hostile captures; a full table forgets what it heard of least recently.
    static constexpr size_t MAX_ADVERTISERS = 1024;
    static constexpr size_t MAX_CONNECTIONS = 1024;

private:
    struct Advertiser {
        ControllerIndex controller;
        AddressBytes address{};
        bool operator==(const Advertiser&) const = default;
    };
    struct AdvertiserHash {
        size_t operator()(const Advertiser& key) const;
    };
    struct AdvertisedSide {
        DeviceId side = DeviceId::DEVICE_NONE;
        uint64_t last_touched = 0;
    };
    struct Sides {
        DeviceId advertised = DeviceId::DEVICE_NONE;
        DeviceId stated = DeviceId::DEVICE_NONE;  // by the insole, in its stream
        uint64_t last_touched = 0;

        DeviceId known() const { return stated != DeviceId::DEVICE_NONE ? stated : advertised; }
    };

    Sides& sides_of(const ConnectionKey& connection);

    std::unordered_map<Advertiser, AdvertisedSide, AdvertiserHash> advertisers_;
    std::unordered_map<ConnectionKey, Sides, ConnectionKeyHash> connections_;
    uint64_t touches_ = 0;
};

}  // namespace zris::capture
