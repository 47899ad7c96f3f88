/*
 * Reads PacketLogger captures, where each record has a length, seconds and microseconds, then a
 * type byte and its payload. recognise() judges from the first record alone whether the head looks
 * like this format and in which byte order; read() then uses that order for every record. Only HCI
 * commands, events and ACL data get a packet type and packet; every other record still comes back,
 * as type Other with no packet.
 */
#include "formats/packet_logger_reader.h"

namespace zris::capture {

namespace {

// The length counts the timestamp, the type byte and the packet.
constexpr size_t LENGTH_LEN = 4;
constexpr size_t TIMESTAMP_LEN = 8;
constexpr size_t RECORD_HEADER_LEN = LENGTH_LEN + TIMESTAMP_LEN;

enum RecordType : uint8_t {
    HCI_COMMAND = 0x00, HCI_EVENT = 0x01, ACL_SENT = 0x02, ACL_RECEIVED = 0x03,
    SCO_SENT = 0x08, SCO_RECEIVED = 0x09, LMP_SENT = 0x0A, LMP_RECEIVED = 0x0B,
    SYSLOG = 0xF7, KERNEL = 0xF8, KERNEL_DEBUG = 0xF9, ERROR = 0xFA, POWER = 0xFB, NOTE = 0xFC,
    CONFIG = 0xFD, NEW_CONTROLLER = 0xFE,
};

// Accepts 0x00 to 0x03, 0x08 to 0x0B and 0xF7 to 0xFE.
bool known_type(uint8_t type) {
    return type <= ACL_RECEIVED || (type >= SCO_SENT && type <= LMP_RECEIVED) || (type >= SYSLOG && type <= NEW_CONTROLLER);
}

}  // namespace

std::optional<CaptureByteOrder> PacketLoggerReader::recognise(std::span<const uint8_t> head) {
    if (head.size() < RECORD_HEADER_LEN) return std::nullopt;
    // A record is shorter than 64 KiB, so a length whose low half is zero is the other byte order.
    CaptureByteOrder order{load_le32(head.data()) <= 0xFFFF ? false : true};
    uint32_t length = order.u32(head.data());
    if (length < TIMESTAMP_LEN || length > 0xFFFF) return std::nullopt;
    // The microsecond field must stay below one second.
    if (order.u32(head.data() + LENGTH_LEN + 4) >= 1000000) return std::nullopt;  // microseconds
    // A record longer than its timestamp must start with a known type byte, and a head that stops
    // before that byte is rejected.
    if (length > TIMESTAMP_LEN && (head.size() <= RECORD_HEADER_LEN || !known_type(head[RECORD_HEADER_LEN]))) {
        return std::nullopt;
    }
    return order;
}

Expected<ReadStep, CaptureError> PacketLoggerReader::read(CaptureRecord& record) {
    uint64_t offset = input().offset();
    auto whole = peek_record(LENGTH_LEN, [this](const uint8_t* header) { return order_.u32(header); });
    if (!whole) return unexpected(whole.error());
    if (whole->empty()) return ReadStep::End;
    // `whole` includes the length field: a length of 5 gives 9 bytes and the message "record
    // length 5".
    if (whole->size() < RECORD_HEADER_LEN) {
        return capture_failure(offset, concat("record length ", whole->size() - LENGTH_LEN, " is shorter than a timestamp"));
    }
    record = CaptureRecord{};
    record.offset = offset;
    // Widened to 64 bits before multiplying, so a large seconds count does not overflow.
    record.time_us = int64_t{order_.u32(whole->data() + 4)} * 1000000 + order_.u32(whole->data() + 8);
    // A length of exactly 8 has no type byte; the record comes back as type Other.
    if (whole->size() == RECORD_HEADER_LEN) return ReadStep::Record;
    auto packet = whole->subspan(RECORD_HEADER_LEN + 1);
    switch ((*whole)[RECORD_HEADER_LEN]) {
        case HCI_COMMAND: record.type = PacketType::Command, record.direction = Direction::HostToInsole; break;
        case HCI_EVENT: record.type = PacketType::Event, record.direction = Direction::InsoleToHost; break;
        case ACL_SENT: record.type = PacketType::Acl, record.direction = Direction::HostToInsole; break;
        case ACL_RECEIVED: record.type = PacketType::Acl, record.direction = Direction::InsoleToHost; break;
        // SCO, LMP and the log and note kinds come back with type Other and no packet.
        default: return ReadStep::Record;
    }
    record.packet = packet;
    return ReadStep::Record;
}

}  // namespace zris::capture
