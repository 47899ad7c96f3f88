#pragma once
// The stream buffers of the receive path, one per device id, under one process-wide lock that is
// held only while a chunk is parsed.

#include <cstdint>
#include <span>
#include <string_view>

#include "protocol/parser/parse_chunk.h"

namespace zris::host {

// Runs parse_chunk on the device's buffer, creating an empty one on first use.
void parse_device_chunk(std::string_view device_id, std::span<const uint8_t> chunk, ParsedChunk& out);

// Forgets the device's buffer and any partial frame in it.
void discard_device_stream(std::string_view device_id);

}  // namespace zris::host
