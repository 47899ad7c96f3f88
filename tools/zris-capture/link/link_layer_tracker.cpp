/*
 * Reads link-layer captures: access address, PDU, then a 3-byte CRC. It checks the CRC when the
 * capture has not, using the advertising CRCInit or the CRCInit learned from a connection's
 * CONNECT_IND. Advertising PDUs go to the sink, and a CONNECT_IND first sets up per-link state.
 * For data PDUs, the direction is taken from the capture or inferred, and retransmissions are
 * dropped by sequence number. Control PDUs track encryption and termination, and data fragments go
 * to the AttExtractor for L2CAP reassembly. The link table has a size limit; a link it removes,
 * ends or replaces has its unfinished frames ended in the extractor.
 */
#include "link/link_layer_tracker.h"

#include <algorithm>

#include "common/byte_order.h"
#include "link/least_recent_table.h"
#include "link/link_layer_crc.h"

namespace zris::capture {

namespace {

// Every advertising-channel packet carries this access address; any other belongs to a connection.
constexpr uint32_t ADVERTISING_ACCESS_ADDRESS = 0x8E89BED6;
constexpr uint32_t ADVERTISING_CRC_INIT = 0x555555;
constexpr size_t ACCESS_ADDRESS_LEN = 4;
constexpr size_t PDU_HEADER_LEN = 2;
constexpr size_t CTE_INFO_LEN = 1;
constexpr size_t CRC_LEN = 3;

constexpr uint8_t CONNECT_IND = 0x05;
constexpr size_t CONNECT_IND_LEN = 34;           // initiator and advertiser addresses, then LLData
constexpr size_t CONNECT_IND_ADVERTISER = 6;
constexpr uint8_t HEADER_TX_RANDOM = 0x40, HEADER_RX_RANDOM = 0x80;  // of the initiator, of the advertiser
constexpr size_t CONNECT_IND_ACCESS_ADDRESS = 12;
constexpr size_t CONNECT_IND_CRC_INIT = 16;

enum Llid : uint8_t { LLID_CONTINUATION = 1, LLID_START = 2, LLID_CONTROL = 3 };
enum ControlOpcode : uint8_t { LL_TERMINATE_IND = 0x02, LL_ENC_REQ = 0x03, LL_START_ENC_REQ = 0x05 };
constexpr uint8_t HEADER_SN = 0x08, HEADER_CP = 0x20;

// A data PDU whose header has CP set carries a CTEInfo octet between the header and the payload,
// which the header's Length does not count.
size_t data_pdu_header_len(uint8_t header) { return PDU_HEADER_LEN + ((header & HEADER_CP) ? CTE_INFO_LEN : 0); }

uint32_t le24(const uint8_t* b) { return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16; }

DeviceAddress device_address(const uint8_t* bytes, bool random) {
    DeviceAddress address;
    std::copy(bytes, bytes + address.bytes.size(), address.bytes.begin());
    address.random = random;
    return address;
}

}  // namespace

void LinkLayerTracker::push(const CaptureRecord& record, AttExtractor& extractor, AttSink& sink) {
    const auto& packet = record.packet;
    if (packet.size() < ACCESS_ADDRESS_LEN + PDU_HEADER_LEN + CRC_LEN) {
        ++counts_.malformed;
        return;
    }
    uint32_t access_address = load_le32(packet.data());
    bool advertising = access_address == ADVERTISING_ACCESS_ADDRESS;
    uint8_t header = packet[ACCESS_ADDRESS_LEN];
    // The header's Length byte counts only the payload. For example, a data header with CP set and
    // Length 10 gives 2 + 1 + 10 = 13, so the packet needs 4 + 13 + 3 = 20 bytes.
    size_t pdu_len = (advertising ? PDU_HEADER_LEN : data_pdu_header_len(header)) + packet[ACCESS_ADDRESS_LEN + 1];
    if (ACCESS_ADDRESS_LEN + pdu_len + CRC_LEN > packet.size()) {
        ++counts_.malformed;
        return;
    }
    auto pdu = packet.subspan(ACCESS_ADDRESS_LEN, pdu_len);
    const uint8_t* crc = pdu.data() + pdu_len;
    // A CRC the capture itself marked invalid is dropped; any state other than Unchecked skips the
    // check here.
    if (record.link_layer.crc == LinkLayerHeader::Crc::Invalid) {
        ++counts_.bad_crc;
        return;
    }
    if (record.link_layer.crc == LinkLayerHeader::Crc::Unchecked) {
        std::optional<uint32_t> crc_init;
        if (advertising) {
            crc_init = ADVERTISING_CRC_INIT;
        } else if (auto found = links_.find(ConnectionKey{record.controller, access_address}); found != links_.end()) {
            crc_init = found->second.crc_init;
        }
        if (crc_init && !link_layer_crc_matches(pdu, *crc_init, crc)) {
            ++counts_.bad_crc;
            return;
        }
    }
    if (advertising) return advertising_packet(pdu, record, extractor, sink);
    data_packet(access_address, pdu, record, extractor, sink);
}

void LinkLayerTracker::advertising_packet(std::span<const uint8_t> pdu, const CaptureRecord& record, AttExtractor& extractor,
                                          AttSink& sink) {
    // 2 + 34 bytes at least; a shorter CONNECT_IND is still passed on to the sink, but sets
    // nothing up.
    if ((pdu[0] & 0x0F) == CONNECT_IND && pdu.size() >= PDU_HEADER_LEN + CONNECT_IND_LEN) set_up(pdu, record, extractor, sink);
    // After the set-up, which ends any earlier link with the same access address.
    sink.on_advertising_pdu(LinkPlace{record.offset, record.time_us, record.controller, ADVERTISING_ACCESS_ADDRESS,
                                      Direction::HostToInsole},
                            pdu);
}

void LinkLayerTracker::set_up(std::span<const uint8_t> pdu, const CaptureRecord& record, AttExtractor& extractor, AttSink& sink) {
    auto payload = pdu.subspan(PDU_HEADER_LEN);
    uint32_t access_address = load_le32(payload.data() + CONNECT_IND_ACCESS_ADDRESS);
    ++counts_.connections;
    // Beyond the limit, set-ups are only counted, but the link is still followed.
    if (set_ups_.size() < MAX_CONNECTIONS) {
        set_ups_.push_back(LinkLayerConnection{record.controller, access_address,
                                               device_address(payload.data(), (pdu[0] & HEADER_TX_RANDOM) != 0),
                                               device_address(payload.data() + CONNECT_IND_ADVERTISER,
                                                              (pdu[0] & HEADER_RX_RANDOM) != 0)});
    }
    // A new connection with the address of an old one starts afresh: the old one ended unseen.
    ConnectionKey key{record.controller, access_address};
    // Erasing first means follow makes a fresh entry with default state, and no other link is
    // removed to make room for it.
    if (links_.erase(key) > 0) end_link(key, record, extractor, sink);
    // CRCInit is 3 bytes, little-endian, at payload offset 16.
    follow(record, access_address, extractor, sink).crc_init = le24(payload.data() + CONNECT_IND_CRC_INIT);
}

LinkLayerTracker::LinkState& LinkLayerTracker::follow(const CaptureRecord& record, uint32_t access_address,
                                                      AttExtractor& extractor, AttSink& sink) {
    // Each packet raises the count that marks a link as touched. When the table is full, the link
    // touched least recently is removed, and what it left unfinished is ended in the extractor.
    return touch_entry(links_, ConnectionKey{record.controller, access_address}, MAX_CONNECTIONS, ++packets_seen_,
                       [&](const ConnectionKey& oldest, const LinkState&) { end_link(oldest, record, extractor, sink); })
        ->second;
}

void LinkLayerTracker::end_link(const ConnectionKey& link, const CaptureRecord& record, AttExtractor& extractor,
                                AttSink& sink) {
    // What the link left unfinished must not wait for packets that will never come, nor be joined
    // to those of a new link with its address.
    extractor.end_connection(LinkPlace{record.offset, record.time_us, link.controller, link.connection, Direction::HostToInsole},
                             sink);
}

Direction LinkLayerTracker::direction_of(LinkState& link, const CaptureRecord& record) const {
    if (record.link_layer.direction) return *record.link_layer.direction;
    // Unsigned, so hostile timestamps wrap instead of overflowing; time going backwards is a new event.
    uint64_t elapsed = static_cast<uint64_t>(record.time_us) - static_cast<uint64_t>(link.last_time_us);
    bool new_event = !link.last_direction || elapsed > uint64_t{EVENT_GAP_US};
    if (new_event) return Direction::HostToInsole;  // the central opens every connection event
    // Within one event the two sides take turns: central, peripheral, central.
    return *link.last_direction == Direction::HostToInsole ? Direction::InsoleToHost : Direction::HostToInsole;
}

void LinkLayerTracker::data_packet(uint32_t access_address, std::span<const uint8_t> pdu, const CaptureRecord& record,
                                   AttExtractor& extractor, AttSink& sink) {
    LinkState& link = follow(record, access_address, extractor, sink);
    LinkPlace place{record.offset, record.time_us, record.controller, access_address, Direction::HostToInsole};
    place.direction = direction_of(link, record);
    // Recorded before the SN check, so retransmissions and empty PDUs still keep the turn-taking
    // in step.
    link.last_direction = place.direction;
    link.last_time_us = record.time_us;

    uint8_t header = pdu[0];
    uint8_t sn = (header & HEADER_SN) ? 1 : 0;
    // One SN per direction (index 0 host to insole, 1 insole to host). A packet whose SN equals
    // the last one seen in its direction is a repeat and is dropped.
    auto& last_sn = link.last_sn[place.direction == Direction::InsoleToHost ? 1 : 0];
    if (last_sn == sn) {
        ++counts_.retransmissions;
        return;
    }
    last_sn = sn;
    auto payload = pdu.subspan(data_pdu_header_len(header));
    // Empty PDUs are counted after the SN update, since they still take part in the SN sequence.
    if (payload.empty()) {
        ++counts_.empty;
        return;
    }
    // Once marked, the link stays encrypted for as long as its entry lasts, and the problem is
    // reported once per entry.
    if (link.encrypted || record.link_layer.encrypted) {
        ++counts_.encrypted;
        if (!link.encryption_reported) sink.on_link_problem(place, "encrypted link: its packets are counted, not decoded");
        link.encrypted = link.encryption_reported = true;
        return;
    }
    // LLID is the header's low two bits.
    switch (header & 3) {
        case LLID_CONTROL:
            // A terminated link's state is erased; the extractor was already told in
            // control_packet. Later packets with this address start fresh.
            if (control_packet(link, payload, place, extractor, sink)) {
                links_.erase(ConnectionKey{record.controller, access_address});
            }
            return;
        case LLID_START: ++counts_.data_packets; return extractor.push_fragment(place, true, payload, sink);
        case LLID_CONTINUATION: ++counts_.data_packets; return extractor.push_fragment(place, false, payload, sink);
        default: ++counts_.malformed; return;  // LLID 0 is reserved
    }
}

bool LinkLayerTracker::control_packet(LinkState& link, std::span<const uint8_t> payload, const LinkPlace& place,
                                      AttExtractor& extractor, AttSink& sink) {
    ++counts_.control;
    // The payload is not empty here, because empty ones returned earlier; its first byte is the
    // control opcode.
    switch (payload[0]) {
        case LL_ENC_REQ: link.encryption_requested = true; return false;
        // Everything after the peripheral's request to start is encrypted, in both directions.
        case LL_START_ENC_REQ: link.encrypted = link.encryption_requested; return false;
        // Returns true so that data_packet erases the link's state.
        case LL_TERMINATE_IND: extractor.end_connection(place, sink); return true;
        default: return false;
    }
}

}  // namespace zris::capture
