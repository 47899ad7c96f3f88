#pragma once
// The stream buffers of the receive path, one per device id, under one process-wide lock that is
// held only while a chunk is appended and parsed.

#include <cstdint>
#include <span>
#include <string_view>

#include "protocol/parser/parse_chunk.h"

namespace zris::host {

// Appends `chunk` to the buffer of a device already known when it only extends the frame at the
// front and fits without growing the buffer, the case of most notifications: one lock, one lookup,
// one copy. Otherwise does nothing and returns false: the chunk is for parse_device_chunk.
bool extend_pending_frame(std::string_view device_id, std::span<const uint8_t> chunk) noexcept;

// Appends `chunk` to the device's buffer (created empty on first use) and cuts out what it
// completes into `out`; returns whether any event was written there. Out of memory throws
// std::bad_alloc with the buffer as it was before the call.
bool parse_device_chunk(std::string_view device_id, std::span<const uint8_t> chunk, ParsedChunk& out);

// Forgets the device's buffer and any partial frame in it.
void discard_device_stream(std::string_view device_id);

}  // namespace zris::host
