#pragma once
// The insole's handles as the capture's GATT discovery shows them: characteristic declarations
// (Read By Type responses) and descriptor lists (Find Information responses) from the insole name
// the value handles of its TX and RX characteristics and the handles of its CCCDs. Values on the
// other handles are the GATT traffic of the stacks themselves, never insole data.

#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "link/att_extractor.h"
#include "link/connection_key.h"

namespace zris::capture {

enum class HandleRole : uint8_t {
    InsoleData,  // TX or RX, as discovered
    Undecided,   // no discovery of the insole's characteristics seen: the frames it carries decide
    Subscription,  // a write to a CCCD
    Other,       // GATT traffic on another handle
};

class GattDiscovery {
public:
    // An ATT PDU that carries no handle's value; discovery responses from the insole are read.
    void on_att_pdu(const LinkPlace& place, std::span<const uint8_t> pdu);
    HandleRole role_of(const AttValue& value) const;
    // The connection is gone; its handle may come back for another device.
    void forget(const ConnectionKey& connection) { connections_.erase(connection); }

    // Bounds against hostile captures: connections remembered, and handles kept per connection.
    static constexpr size_t MAX_CONNECTIONS = 1024;
    static constexpr size_t MAX_INSOLE_HANDLES = 8;
    static constexpr size_t MAX_CCCDS = 64;

private:
    struct Handles {
        std::vector<uint16_t> insole;  // value handles of TX and RX
        std::vector<uint16_t> cccds;
        uint64_t last_touched = 0;
    };

    void read_by_type_response(const LinkPlace& place, std::span<const uint8_t> pdu);
    void find_information_response(const LinkPlace& place, std::span<const uint8_t> pdu);
    Handles& handles_of(const LinkPlace& place);

    std::unordered_map<ConnectionKey, Handles, ConnectionKeyHash> connections_;
    uint64_t responses_seen_ = 0;
};

}  // namespace zris::capture
