#pragma once
// Cuts an arbitrarily chunked byte stream from one insole into frames, resynchronising on the
// frame magic after garbage. The caller owns the stream buffer and serialises access to it.
//
// Invariants: the buffer never holds more than MAX_BUFFER_LEN bytes; between calls it holds
// nothing, fewer than 4 bytes of a possible magic, or the prefix of a frame starting with the magic.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "protocol/frame.h"
#include "protocol/parser/parser_event.h"

namespace zris {

// The largest version-1 frame: the biggest payload plus an 8-byte header and the CRC.
inline constexpr size_t MAX_BUFFER_LEN = MAX_PAYLOAD_LEN + 10;

// The reusable result of parse_chunk: the events and the bytes their spans point into. Reusing
// one across calls keeps the receive path free of per-frame allocations; each call overwrites it.
struct ParsedChunk {
    std::vector<ParserEvent> events;
    std::vector<uint8_t> consumed;  // the bytes this call removed from the front of the buffer
};

// Appends `chunk` to `buffer`, consumes every complete frame and every byte that cannot start one,
// and leaves only a possible frame prefix behind. Fails only for lack of memory, and then leaves
// the buffer as it was; an empty chunk is fine. Nothing is logged here: a consumer logs a
// CrcMismatch with log_crc_mismatch, after releasing its locks.
void parse_chunk(std::vector<uint8_t>& buffer, std::span<const uint8_t> chunk, ParsedChunk& out);

// The Warn line every consumer writes for a frame with a bad CRC (up to 32 KiB of hex).
void log_crc_mismatch(const ParserEvent::CrcMismatch& mismatch);

// The pieces of parse_chunk, for a consumer that keeps its own buffer.

// The overflow that appending `incoming` bytes to `buffered` ones would cause, if any.
std::optional<ParserEvent::BufferOverflow> overflow_of(size_t buffered, size_t incoming);

// While `buffered` starts with the magic and the header of a frame still incomplete: how many more
// bytes it can take before parsing yields any event (a frame, dropped bytes or an overflow); a
// chunk shorter than that may simply be appended. 0 when nothing is known.
size_t quiet_bytes(std::span<const uint8_t> buffered);

// Parses `buffered` into `out` (overwritten) and returns how many bytes from the front the events
// consumed; the caller removes them from its buffer.
size_t collect_events(std::span<const uint8_t> buffered, ParsedChunk& out);

}  // namespace zris
