/*
 * Turns HCI records into ATT values: ACL packets are cut to their declared length, their fragments
 * rebuilt into L2CAP frames per connection and direction, and frames on the ATT channel sorted by
 * opcode. Notifications, indications and writes reach the sink as values, prepared writes wait in
 * a queue until an execute, and other ATT PDUs pass through raw. A successful Disconnection
 * Complete drops what either direction still held. Unfinished frames and queues are bounded
 * through touch_entry, with fragments_seen_ as the clock of last use.
 */
#include "link/att_extractor.h"

#include "common/byte_order.h"
#include "common/text.h"
#include "link/least_recent_table.h"

namespace zris::capture {

namespace {

constexpr size_t ACL_HEADER_LEN = 4;
constexpr size_t L2CAP_HEADER_LEN = 4;
constexpr uint16_t ATT_CID = 4;
// Packet-boundary flag 1 continues a frame; every other value starts one.
constexpr uint8_t PB_CONTINUATION = 1;
constexpr size_t ATT_HANDLE_PDU_MIN = 3;  // opcode and handle

// The whole L2CAP frame length once its basic header is there, else 0.
size_t l2cap_frame_len(std::span<const uint8_t> bytes) {
    // The length field excludes the 4-byte header: bytes 05 00 04 00 give a 9-byte frame.
    return bytes.size() < L2CAP_HEADER_LEN ? 0 : L2CAP_HEADER_LEN + load_le16(bytes.data());
}

bool carries_value(uint8_t opcode) {
    return opcode == ATT_NOTIFICATION || opcode == ATT_INDICATION || opcode == ATT_WRITE_REQUEST ||
           opcode == ATT_WRITE_COMMAND;
}

}  // namespace

void AttExtractor::push(const CaptureRecord& record, AttSink& sink) {
    if (record.type == PacketType::Event) return handle_event(record, sink);
    if (record.type != PacketType::Acl) return;
    LinkPlace place{record.offset, record.time_us, record.controller, 0, record.direction};
    if (record.packet.size() < ACL_HEADER_LEN) {
        sink.on_link_problem(place, concat("ACL packet of ", record.packet.size(), " bytes has no complete header"));
        return;
    }
    uint16_t handle_and_flags = load_le16(record.packet.data());
    size_t declared = load_le16(record.packet.data() + 2);
    // The low 12 bits are the connection handle, bits 12-13 the boundary flag: 0x2040 is handle
    // 0x040 with flag 2, a start.
    place.connection = handle_and_flags & 0x0FFF;
    auto data = record.packet.subspan(ACL_HEADER_LEN);
    // A short packet is dropped; a long one is reported and cut to what it announces.
    if (data.size() != declared) {
        sink.on_link_problem(place, concat("ACL packet announces ", declared, " bytes but holds ", data.size()));
        if (data.size() < declared) return;
        data = data.first(declared);
    }
    push_fragment(place, ((handle_and_flags >> 12) & 3) != PB_CONTINUATION, data, sink);
}

void AttExtractor::push_fragment(const LinkPlace& place, bool starts_frame, std::span<const uint8_t> data, AttSink& sink) {
    DirectedConnection key = directed(place);
    // Every fragment advances the clock that ranks pending frames and queues by last use.
    ++fragments_seen_;
    if (starts_frame) {
        start_frame(place, key, data, sink);
    } else {
        continue_frame(place, key, data, sink);
    }
}

void AttExtractor::handle_event(const CaptureRecord& record, AttSink& sink) {
    // Disconnection Complete: code, length 4, status, handle, reason.
    constexpr uint8_t DISCONNECTION_COMPLETE = 0x05;
    const auto& event = record.packet;
    // Only a successful Disconnection Complete with a full handle ends a connection.
    if (event.size() < 6 || event[0] != DISCONNECTION_COMPLETE || event[1] < 4 || event[2] != 0) return;
    LinkPlace place{record.offset, record.time_us, record.controller, static_cast<uint16_t>(load_le16(event.data() + 3) & 0x0FFF),
                    Direction::InsoleToHost};
    end_connection(place, sink);
}

// Both directions lose their unfinished frame and queued prepared writes before the sink hears of
// the disconnection.
void AttExtractor::end_connection(const LinkPlace& place, AttSink& sink) {
    // Half a frame left over must not be glued to the first bytes of the next connection.
    LinkPlace each = place;
    for (Direction direction : {Direction::HostToInsole, Direction::InsoleToHost}) {
        each.direction = direction;
        pending_.erase(directed(each));
        prepared_.erase(directed(each));
    }
    sink.on_disconnection(place);
}

// A fragment starting a frame replaces any unfinished one of the same connection and direction.
void AttExtractor::start_frame(const LinkPlace& place, const DirectedConnection& key, std::span<const uint8_t> data, AttSink& sink) {
    auto earlier = pending_.find(key);
    if (earlier != pending_.end()) {
        sink.on_link_problem(place, concat("unfinished L2CAP frame dropped after ", earlier->second.bytes.size(),
                                           " bytes (a new one started)"));
        pending_.erase(earlier);
    }
    size_t frame_len = l2cap_frame_len(data);
    // frame_len is 0 while the L2CAP header is incomplete, so such a start waits for more
    // fragments.
    if (frame_len != 0 && data.size() >= frame_len) {  // the common case: the frame fits one packet
        if (data.size() > frame_len) {
            sink.on_link_problem(place, concat("ACL packet holds ", data.size() - frame_len, " bytes past its L2CAP frame"));
        }
        complete_frame(place, data.first(frame_len), sink);
        return;
    }
    // The callback reports the frame given up to make room, at that frame's own connection and
    // direction.
    auto pending = touch_entry(pending_, key, MAX_PENDING_FRAMES, fragments_seen_,
                               [&](const DirectedConnection& oldest, const Pending& frame) {
                                   sink.on_link_problem(place_of(place, oldest),
                                                        concat("unfinished L2CAP frame dropped after ", frame.bytes.size(),
                                                               " bytes (too many unfinished frames)"));
                               });
    pending->second.bytes.assign(data.begin(), data.end());
}

void AttExtractor::continue_frame(const LinkPlace& place, const DirectedConnection& key, std::span<const uint8_t> data, AttSink& sink) {
    auto found = pending_.find(key);
    if (found == pending_.end()) {
        sink.on_link_problem(place, concat("ACL continuation of ", data.size(), " bytes without a start; dropped"));
        return;
    }
    // Touching keeps a frame in progress from ranking as least recently used.
    found->second.last_touched = fragments_seen_;
    std::vector<uint8_t>& bytes = found->second.bytes;
    bytes.insert(bytes.end(), data.begin(), data.end());
    size_t frame_len = l2cap_frame_len(bytes);
    // Waits until the header is in and the length reached: a 27-byte frame sent as 20 and 10 bytes
    // completes on the second, with 3 bytes reported and dropped.
    if (frame_len == 0 || bytes.size() < frame_len) return;
    if (bytes.size() > frame_len) {
        sink.on_link_problem(place, concat("L2CAP frame of ", frame_len, " bytes overrun by ", bytes.size() - frame_len,
                                           " bytes; extra bytes dropped"));
    }
    // The frame is handed on before the erase, as its span points into the pending bytes.
    complete_frame(place, std::span<const uint8_t>(bytes).first(frame_len), sink);
    pending_.erase(found);
}

void AttExtractor::complete_frame(const LinkPlace& place, std::span<const uint8_t> frame, AttSink& sink) {
    // frame has at least 4 bytes here; frames on channels other than ATT are ignored.
    if (load_le16(frame.data() + 2) != ATT_CID) return;
    auto pdu = frame.subspan(L2CAP_HEADER_LEN);
    if (pdu.empty()) return;
    if (pdu[0] == ATT_PREPARE_WRITE_REQUEST) return prepare_write(place, pdu, sink);
    if (pdu[0] == ATT_EXECUTE_WRITE_REQUEST) return execute_write(place, pdu, sink);
    // Other opcodes go to the sink whole, opcode included.
    if (!carries_value(pdu[0])) return sink.on_att_pdu(place, pdu);
    if (pdu.size() < ATT_HANDLE_PDU_MIN) {
        sink.on_link_problem(place, concat("ATT PDU of ", pdu.size(), " bytes has no handle"));
        return;
    }
    // The value follows the opcode and 2-byte handle.
    sink.on_att_value(AttValue{place, pdu[0], load_le16(pdu.data() + 1), pdu.subspan(ATT_HANDLE_PDU_MIN)});
}

// Queues the value after opcode, handle and offset per connection and direction; passing
// MAX_PREPARED_BYTES or MAX_PREPARED_PARTS drops the whole queue.
void AttExtractor::prepare_write(const LinkPlace& place, std::span<const uint8_t> pdu, AttSink& sink) {
    constexpr size_t PREPARE_HEADER_LEN = 5;  // opcode, handle, offset
    if (pdu.size() < PREPARE_HEADER_LEN) {
        sink.on_link_problem(place, concat("ATT prepared write of ", pdu.size(), " bytes has no handle and offset"));
        return;
    }
    auto found = touch_entry(prepared_, directed(place), MAX_PREPARED_QUEUES, fragments_seen_,
                             [&](const DirectedConnection& oldest, const PreparedWrite&) {
                                 sink.on_link_problem(place_of(place, oldest),
                                                      "queued ATT prepared writes dropped (too many queues)");
                             });
    PreparedWrite& queue = found->second;
    auto value = pdu.subspan(PREPARE_HEADER_LEN);
    if (queue.bytes + value.size() > MAX_PREPARED_BYTES || queue.parts.size() >= MAX_PREPARED_PARTS) {
        sink.on_link_problem(place, "ATT prepared writes exceed any attribute value; queue dropped");
        prepared_.erase(found);
        return;
    }
    // Parts are kept in the order they were sent; the offsets of a well-behaved client follow it.
    queue.parts.push_back(PreparedPart{load_le16(pdu.data() + 1), {value.begin(), value.end()}});
    queue.bytes += value.size();
}

// The queue goes whether the flags byte says write (1) or cancel (0); only a write emits its
// parts, each as one value under the execute opcode.
void AttExtractor::execute_write(const LinkPlace& place, std::span<const uint8_t> pdu, AttSink& sink) {
    auto found = prepared_.find(directed(place));
    if (found == prepared_.end()) return;
    // Moved out so the entry is gone before any sink call.
    PreparedWrite queue = std::move(found->second);
    prepared_.erase(found);
    bool execute = pdu.size() >= 2 && pdu[1] == 1;  // 0 cancels the queued writes
    if (!execute) return;
    for (const PreparedPart& part : queue.parts) {
        sink.on_att_value(AttValue{place, ATT_EXECUTE_WRITE_REQUEST, part.handle, part.value});
    }
}

}  // namespace zris::capture
