#pragma once
// From link-layer packets caught over the air to L2CAP frames. A connection is learnt from its
// CONNECT_IND (access address and CRCInit) on the advertising channel. Data PDUs are checked
// (the sniffer's CRC verdict, or the CRC computed from CRCInit), retransmissions are dropped as
// the receiving link layer drops them (the sequence number did not move on), empty and control
// PDUs are passed over, and the rest are handed on as L2CAP fragments per connection and
// direction. Once a connection starts encryption its packets are counted, never decoded. Every
// advertising-channel PDU whose CRC holds is handed on as well, for what it says of the advertiser.

#include <array>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "link/att_extractor.h"
#include "formats/capture_record.h"
#include "link/connection_key.h"

namespace zris::capture {

struct LinkLayerCounts {
    uint64_t connections = 0;       // CONNECT_IND seen
    uint64_t data_packets = 0;      // data PDUs handed on
    uint64_t retransmissions = 0;   // dropped
    uint64_t empty = 0;             // empty PDUs, passed over
    uint64_t control = 0;           // control PDUs, passed over
    uint64_t encrypted = 0;         // packets of encrypted connections, not decoded
    uint64_t bad_crc = 0;           // skipped
    uint64_t malformed = 0;         // shorter than their header says, skipped
    bool any() const { return connections + data_packets + retransmissions + empty + control + encrypted + bad_crc + malformed > 0; }
};

// A device address as it travels: least significant byte first.
struct DeviceAddress {
    std::array<uint8_t, 6> bytes{};
    bool random = false;
};

// A connection as its CONNECT_IND set it up: the central (initiator) and the peripheral (advertiser).
struct LinkLayerConnection {
    ControllerIndex controller;
    uint32_t access_address = 0;
    DeviceAddress central, peripheral;
};

class LinkLayerTracker {
public:
    void push(const CaptureRecord& record, AttExtractor& extractor, AttSink& sink);
    const LinkLayerCounts& counts() const { return counts_; }
    // The connections set up, in capture order: the first MAX_CONNECTIONS of them.
    const std::vector<LinkLayerConnection>& set_ups() const { return set_ups_; }

    // Connections followed at once; a hostile capture gets no more. Links that end without
    // LL_TERMINATE_IND (a supervision timeout) and noise that looks like data PDUs are never
    // told apart from live links, so once the table is full the link seen least recently makes
    // room for a new one.
    static constexpr size_t MAX_CONNECTIONS = 256;
    // Within a connection event packets follow each other closely; a longer pause starts the next
    // event, which the central opens.
    static constexpr int64_t EVENT_GAP_US = 3000;

private:
    // What the tracker keeps of a link it follows to read its data PDUs; a LinkLayerConnection is
    // what its CONNECT_IND announced, for the report.
    struct LinkState {
        std::optional<uint32_t> crc_init;  // unknown when the capture began after the CONNECT_IND
        std::optional<uint8_t> last_sn[2];  // per direction
        std::optional<Direction> last_direction;
        int64_t last_time_us = 0;
        uint64_t last_touched = 0;  // the tracker's packet count when the link last had a packet
        bool encryption_requested = false, encrypted = false, encryption_reported = false;
    };

    void advertising_packet(std::span<const uint8_t> pdu, const CaptureRecord& record, AttExtractor& extractor, AttSink& sink);
    // A connection set up by its CONNECT_IND.
    void set_up(std::span<const uint8_t> pdu, const CaptureRecord& record, AttExtractor& extractor, AttSink& sink);
    void data_packet(uint32_t access_address, std::span<const uint8_t> pdu, const CaptureRecord& record,
                     AttExtractor& extractor, AttSink& sink);
    // The state of the link, made on first sight, marked as seen now.
    LinkState& follow(const CaptureRecord& record, uint32_t access_address, AttExtractor& extractor, AttSink& sink);
    // The link is no longer followed: what it left unfinished is ended.
    static void end_link(const ConnectionKey& link, const CaptureRecord& record, AttExtractor& extractor, AttSink& sink);
    Direction direction_of(LinkState& link, const CaptureRecord& record) const;
    // True when the packet ends the connection.
    bool control_packet(LinkState& link, std::span<const uint8_t> payload, const LinkPlace& place,
                        AttExtractor& extractor, AttSink& sink);

    std::unordered_map<ConnectionKey, LinkState, ConnectionKeyHash> links_;
    uint64_t packets_seen_ = 0;
    LinkLayerCounts counts_;
    std::vector<LinkLayerConnection> set_ups_;
};

}  // namespace zris::capture
