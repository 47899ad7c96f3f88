#pragma once
// What the stream parser reports, in stream order. Byte spans point into the ParsedChunk that
// produced the event and stay valid until that ParsedChunk is used again.

#include <cstddef>
#include <cstdint>
#include <span>
#include <variant>

#include "protocol/frame.h"

namespace zris {

struct ParserEvent {
    // A frame whose CRC is correct.
    struct Frame {
        FrameHeader header;
        std::span<const uint8_t> payload;
    };
    // A complete, well-formed frame whose stored CRC disagrees with the received bytes.
    struct CrcMismatch {
        FrameHeader header;
        std::span<const uint8_t> payload;
        std::span<const uint8_t> raw_frame;  // magic through CRC
        uint16_t expected;                    // stored in the frame
        uint16_t calculated;                  // computed over the received bytes
    };
    // A run of bytes thrown away while looking for the next frame: one event however long the
    // run, so garbage costs bounded memory. Never empty.
    struct DroppedBytes {
        std::span<const uint8_t> bytes;
    };
    // The chunk did not fit: both the buffered bytes and the chunk were discarded.
    struct BufferOverflow {
        size_t buffer_len;
        size_t incoming_len;
        size_t max_len;
    };

    std::variant<Frame, CrcMismatch, DroppedBytes, BufferOverflow> value;
};

}  // namespace zris
