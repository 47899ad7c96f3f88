/*
 * Recognises a btsnoop capture (datalink 1001, 1002 or 2001) or a pcap capture of link type 201
 * from its header, then yields one HciRecord per call to next. Each record carries its file
 * offset, a time in microseconds, a direction, an HCI packet type, and a span of packet bytes that
 * points into the input buffer. Records are only peeked; their bytes are consumed at the start of
 * the following next call. So a record's packet stays valid until then, and a failed read leaves
 * the input at the start of the bad record. Every error names the file offset it refers to.
 */
#include "capture_reader.h"

#include <cstring>

#include "common/text.h"

namespace zris::capture {

namespace {

// Eight bytes, the trailing zero included, compared with memcmp.
constexpr uint8_t BTSNOOP_MAGIC[8] = {'b', 't', 's', 'n', 'o', 'o', 'p', 0};
// File header: magic at 0, big-endian version at 8, big-endian datalink at 12.
constexpr size_t BTSNOOP_HEADER_LEN = 16;
// Record header: included length at 4, flags at 8, 64-bit timestamp at 16, all big-endian.
constexpr size_t BTSNOOP_RECORD_HEADER_LEN = 24;
// btsnoop counts microseconds from midnight, January 1st of year 0.
constexpr uint64_t BTSNOOP_UNIX_EPOCH_US = 0x00dcddb30f2f8000;

// Global header, with the link type at offset 20; record header, with seconds at 0, the sub-second
// fraction at 4 and the included length at 8.
constexpr size_t PCAP_HEADER_LEN = 24;
constexpr size_t PCAP_RECORD_HEADER_LEN = 16;
constexpr uint32_t PCAP_LINKTYPE_H4_WITH_PHDR = 201;
// Each pcap packet starts with this direction word, followed by the H4 indicator byte.
constexpr size_t PCAP_DIRECTION_LEN = 4;

// Monitor-format opcodes (low half of the record flags; the controller index is the high half).
enum MonitorOpcode : uint16_t {
    // Even opcodes here mark packets sent to the controller and odd ones packets received, as
    // monitor_type assigns them.
    MONITOR_COMMAND = 2, MONITOR_EVENT = 3, MONITOR_ACL_TX = 4, MONITOR_ACL_RX = 5,
    MONITOR_SCO_TX = 6, MONITOR_SCO_RX = 7, MONITOR_ISO_TX = 18, MONITOR_ISO_RX = 19,
};

uint32_t be32(const uint8_t* b) { return uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3]; }
uint32_t le32(const uint8_t* b) { return uint32_t{b[3]} << 24 | uint32_t{b[2]} << 16 | uint32_t{b[1]} << 8 | b[0]; }
uint64_t be64(const uint8_t* b) { return uint64_t{be32(b)} << 32 | be32(b + 4); }

Direction direction_of(bool received) { return received ? Direction::InsoleToHost : Direction::HostToInsole; }

// The H4 packet-type byte that leads each packet of the UART formats.
HciPacketType h4_type(uint8_t indicator) {
    switch (indicator) {
        case 1: return HciPacketType::Command;
        case 2: return HciPacketType::Acl;
        case 3: return HciPacketType::Sco;
        case 4: return HciPacketType::Event;
        case 5: return HciPacketType::Iso;
        default: return HciPacketType::Other;
    }
}

// Direction is written only for the opcodes listed. For any other opcode it keeps its previous
// value, which is the default because callers reset the record first.
HciPacketType monitor_type(uint16_t opcode, Direction& direction) {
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

Unexpected<CaptureError> failure(uint64_t offset, std::string message) {
    return unexpected(CaptureError{offset, std::move(message)});
}

// Example message: "truncated record: 24 bytes needed, 10 present".
Unexpected<CaptureError> truncated(uint64_t offset, size_t wanted, size_t present) {
    return failure(offset, concat("truncated record: ", wanted, " bytes needed, ", present, " present"));
}

}  // namespace

std::string format_name(CaptureFormat format) {
    switch (format) {
        case CaptureFormat::BtsnoopH1: return "btsnoop (datalink 1001)";
        case CaptureFormat::BtsnoopH4: return "btsnoop (datalink 1002)";
        case CaptureFormat::BtsnoopMonitor: return "btsnoop (datalink 2001)";
        case CaptureFormat::PcapH4: return "pcap (link type 201)";
    }
    // Reached only for a value outside the enumerators.
    return "unknown";
}

// Tries btsnoop first, by its 8-byte magic, then pcap, by a 4-byte magic. A header is consumed
// only when it is accepted. A file shorter than a full header but with a matching magic is
// reported as truncated, not as unrecognised.
Expected<CaptureReader, CaptureError> CaptureReader::open(InputBuffer& input) {
    auto head = input.peek(BTSNOOP_HEADER_LEN);
    if (input.read_failed()) return failure(0, "read error");
    if (head.empty()) return failure(0, "empty file, not a capture");
    if (head.size() >= 8 && std::memcmp(head.data(), BTSNOOP_MAGIC, 8) == 0) {
        if (head.size() < BTSNOOP_HEADER_LEN) return failure(0, "truncated btsnoop header");
        uint32_t version = be32(head.data() + 8);
        if (version != 1) return failure(8, concat("btsnoop version ", version, " is not supported (only 1 is)"));
        uint32_t datalink = be32(head.data() + 12);
        CaptureFormat format;
        switch (datalink) {
            case 1001: format = CaptureFormat::BtsnoopH1; break;
            case 1002: format = CaptureFormat::BtsnoopH4; break;
            case 2001: format = CaptureFormat::BtsnoopMonitor; break;
            default:
                return failure(12, concat("btsnoop datalink ", datalink, " is not supported (1001, 1002 and 2001 are)"));
        }
        input.consume(BTSNOOP_HEADER_LEN);
        // btsnoop is always big-endian and has no nanosecond variant.
        return CaptureReader(input, format, true, false);
    }

    head = input.peek(PCAP_HEADER_LEN);
    if (head.size() >= 4) {
        // The magic is read big-endian: 0xA1B2C3D4 means a big-endian file, and its byte-swapped
        // form 0xD4C3B2A1 means little-endian. 0xA1B23C4D and its swap select nanosecond
        // fractions.
        uint32_t magic = be32(head.data());
        bool known = true, big_endian = true, nanoseconds = false;
        switch (magic) {
            case 0xA1B2C3D4: break;
            case 0xD4C3B2A1: big_endian = false; break;
            case 0xA1B23C4D: nanoseconds = true; break;
            case 0x4D3CB2A1: big_endian = false; nanoseconds = true; break;
            default: known = false;
        }
        if (known) {
            if (head.size() < PCAP_HEADER_LEN) return failure(0, "truncated pcap header");
            uint32_t link_type = big_endian ? be32(head.data() + 20) : le32(head.data() + 20);
            // The upper bits may carry an FCS length; the link type is the low 16.
            if ((link_type & 0xFFFF) != PCAP_LINKTYPE_H4_WITH_PHDR) {
                return failure(20, concat("pcap link type ", link_type & 0xFFFF,
                                          " is not supported (201, Bluetooth HCI H4 with direction, is)"));
            }
            input.consume(PCAP_HEADER_LEN);
            return CaptureReader(input, CaptureFormat::PcapH4, big_endian, nanoseconds);
        }
    }
    return failure(0, "not a btsnoop or pcap capture (unrecognised first bytes)");
}

// Consuming the previous record here, not when it was returned, keeps its packet span readable
// until the caller asks for the next one.
Expected<CaptureReader::Step, CaptureError> CaptureReader::next(HciRecord& record) {
    input_->consume(pending_consume_);
    pending_consume_ = 0;
    return format_ == CaptureFormat::PcapH4 ? next_pcap(record) : next_btsnoop(record);
}

// Returns an empty span at a clean end of file and the whole record otherwise. The length is read
// in the file's byte order for pcap and big-endian for btsnoop.
Expected<std::span<const uint8_t>, CaptureError> CaptureReader::peek_record(size_t header_len, size_t length_at) {
    uint64_t offset = input_->offset();
    auto header = input_->peek(header_len);
    if (input_->read_failed()) return failure(offset, "read error");
    if (header.empty()) return header;  // the end, cleanly between records
    if (header.size() < header_len) return truncated(offset, header_len, header.size());
    uint32_t included = format_ == CaptureFormat::PcapH4 ? pcap_u32(header.data() + length_at) : be32(header.data() + length_at);
    // Comparing with MAX_RECORD_LEN - header_len means header_len + included cannot overflow and
    // always fits the buffer's capacity.
    if (included > MAX_RECORD_LEN - header_len) {
        return failure(offset, concat("record length ", included, " is larger than any HCI packet"));
    }
    size_t total = header_len + included;
    auto whole = input_->peek(total);
    if (input_->read_failed()) return failure(offset, "read error");
    if (whole.size() < total) return truncated(offset, total, whole.size());
    // Set only when the whole record is present, so every error path consumes nothing.
    pending_consume_ = total;
    return whole;
}

Expected<CaptureReader::Step, CaptureError> CaptureReader::next_btsnoop(HciRecord& record) {
    uint64_t offset = input_->offset();
    auto whole = peek_record(BTSNOOP_RECORD_HEADER_LEN, 4);
    if (!whole) return unexpected(whole.error());
    if (whole->empty()) return Step::End;
    uint32_t flags = be32(whole->data() + 8);
    uint64_t timestamp = be64(whole->data() + 16);
    // Resetting clears fields left from the previous record that this format may not set, such as
    // controller.
    record = HciRecord{};
    record.offset = offset;
    // Wraps rather than overflows on a nonsense timestamp.
    record.time_us = static_cast<int64_t>(timestamp - BTSNOOP_UNIX_EPOCH_US);
    fill_btsnoop_packet(flags, whole->subspan(BTSNOOP_RECORD_HEADER_LEN), record);
    return Step::Record;
}

// H1 examples: flags 3 gives a received Event, flags 2 a sent Command, flags 0 a sent ACL packet.
// Monitor example: flags 0x00010005 gives controller 1 and received ACL.
void CaptureReader::fill_btsnoop_packet(uint32_t flags, std::span<const uint8_t> data, HciRecord& record) const {
    switch (format_) {
        case CaptureFormat::BtsnoopH1:
            // Flag bit 0: received; bit 1: command or event rather than data.
            record.direction = direction_of(flags & 1);
            if (flags & 2) {
                record.type = (flags & 1) ? HciPacketType::Event : HciPacketType::Command;
            } else {
                record.type = HciPacketType::Acl;
            }
            record.packet = data;
            return;
        case CaptureFormat::BtsnoopH4:
            record.direction = direction_of(flags & 1);
            // An H4 record with no bytes at all keeps the default type and an empty packet.
            if (data.empty()) return;
            record.type = h4_type(data[0]);
            record.packet = data.subspan(1);
            return;
        case CaptureFormat::BtsnoopMonitor:
            record.controller = static_cast<uint16_t>(flags >> 16);
            record.type = monitor_type(static_cast<uint16_t>(flags & 0xFFFF), record.direction);
            record.packet = data;
            return;
        case CaptureFormat::PcapH4: return;
    }
}

uint32_t CaptureReader::pcap_u32(const uint8_t* bytes) const { return big_endian_ ? be32(bytes) : le32(bytes); }

Expected<CaptureReader::Step, CaptureError> CaptureReader::next_pcap(HciRecord& record) {
    uint64_t offset = input_->offset();
    auto whole = peek_record(PCAP_RECORD_HEADER_LEN, 8);
    if (!whole) return unexpected(whole.error());
    if (whole->empty()) return Step::End;
    uint32_t seconds = pcap_u32(whole->data());
    uint32_t fraction = pcap_u32(whole->data() + 4);
    record = HciRecord{};
    record.offset = offset;
    // Widening to int64 first keeps seconds × 1,000,000 from overflowing 32 bits. Example with
    // nanoseconds: seconds 10 and fraction 500,000,000 give 10,500,000 µs.
    record.time_us = int64_t{seconds} * 1000000 + (nanoseconds_ ? fraction / 1000 : fraction);
    auto data = whole->subspan(PCAP_RECORD_HEADER_LEN);
    // A record of four data bytes or fewer is still returned as a Record, with default direction,
    // type and an empty packet.
    if (data.size() > PCAP_DIRECTION_LEN) {
        // The direction word is big-endian by definition; any non-zero value means received.
        record.direction = direction_of(be32(data.data()) != 0);
        record.type = h4_type(data[PCAP_DIRECTION_LEN]);
        record.packet = data.subspan(PCAP_DIRECTION_LEN + 1);
    }
    return Step::Record;
}

}  // namespace zris::capture
