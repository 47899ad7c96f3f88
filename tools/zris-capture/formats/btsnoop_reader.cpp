#include "formats/btsnoop_reader.h"

#include "common/byte_order.h"
#include "formats/link_types.h"

namespace zris::capture {

namespace {

constexpr size_t RECORD_HEADER_LEN = 24;
// btsnoop counts microseconds from midnight, January 1st of year 0.
constexpr uint64_t BTSNOOP_UNIX_EPOCH_US = 0x00dcddb30f2f8000;

Direction direction_of(bool received) { return received ? Direction::InsoleToHost : Direction::HostToInsole; }

}  // namespace

std::string BtsnoopReader::format_name() const { return concat("btsnoop (datalink ", datalink_, ")"); }

Expected<ReadStep, CaptureError> BtsnoopReader::read(CaptureRecord& record) {
    uint64_t offset = input().offset();
    auto whole = peek_record(RECORD_HEADER_LEN, [](const uint8_t* header) { return load_be32(header + 4); });
    if (!whole) return unexpected(whole.error());
    if (whole->empty()) return ReadStep::End;
    uint32_t flags = load_be32(whole->data() + 8);
    uint64_t timestamp = load_be64(whole->data() + 16);
    record = CaptureRecord{};
    record.offset = offset;
    // Wraps rather than overflows on a nonsense timestamp.
    record.time_us = static_cast<int64_t>(timestamp - BTSNOOP_UNIX_EPOCH_US);
    fill_packet(flags, whole->subspan(RECORD_HEADER_LEN), record);
    return ReadStep::Record;
}

void BtsnoopReader::fill_packet(uint32_t flags, std::span<const uint8_t> data, CaptureRecord& record) const {
    switch (datalink_) {
        case 1001:
            // Flag bit 0: received; bit 1: command or event rather than data.
            record.direction = direction_of(flags & 1);
            if (flags & 2) {
                record.type = (flags & 1) ? PacketType::Event : PacketType::Command;
            } else {
                record.type = PacketType::Acl;
            }
            record.packet = data;
            return;
        case 1002:
            fill_link_packet(LINKTYPE_BLUETOOTH_HCI_H4, data, direction_of(flags & 1), record);
            return;
        default:  // 2001: the controller index is the high half of the flags, the opcode the low
            record.controller = static_cast<uint16_t>(flags >> 16);
            record.type = monitor_packet_type(static_cast<uint16_t>(flags & 0xFFFF), record.direction);
            record.packet = data;
            return;
    }
}

}  // namespace zris::capture
