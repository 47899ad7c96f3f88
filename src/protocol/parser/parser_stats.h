#pragma once

#include <cstdint>
#include <optional>

namespace zris {

// Receive statistics of one StreamParser. The buffered byte count is read from the buffer itself.
struct ParserStats {
    uint64_t frames_received = 0;           // frames handed on for decoding
    uint64_t crc_errors = 0;                // CrcMismatch events seen
    uint64_t protobuf_errors = 0;           // payloads that did not decode as InsoleResp
    uint64_t dropped_bytes = 0;             // bytes of the DroppedBytes events seen
    uint64_t buffer_overflows = 0;          // BufferOverflow events seen
    uint64_t packets_lost = 0;              // estimated sensor packets missing, from seq_num gaps
    uint64_t sequence_discontinuities = 0;  // sensor packets whose seq_num was not the previous + 1
    std::optional<uint32_t> last_seq;       // seq_num of the last sensor data, absent until the first

    bool operator==(const ParserStats&) const = default;
};

}  // namespace zris
