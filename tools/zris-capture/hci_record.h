#pragma once
// One HCI packet as a capture holds it, whatever the file format.

#include <cstdint>
#include <span>

namespace zris::capture {

// Seen from the host: what it sent goes to the insole, what it received comes from it.
enum class Direction : uint8_t { HostToInsole, InsoleToHost };

enum class HciPacketType : uint8_t { Command, Acl, Sco, Event, Iso, Other };

struct HciRecord {
    uint64_t offset = 0;       // of the record in the capture file
    int64_t time_us = 0;       // capture time, microseconds since the Unix epoch
    uint16_t controller = 0;   // monitor adapter or pcapng interface index, else 0
    Direction direction = Direction::HostToInsole;
    HciPacketType type = HciPacketType::Other;
    std::span<const uint8_t> packet;  // the HCI packet without any type byte; valid until the next record
};

}  // namespace zris::capture
