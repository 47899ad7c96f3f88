#pragma once
// The stream buffers of the receive path, one per device id, under one process-wide lock that is
// held only while a chunk is appended and parsed.

#include <cstdint>
#include <span>
#include <string_view>

#include "protocol/parser/parse_chunk.h"

namespace zris::host {

// Where the events of a call go; asked for only when a call has events to report, since most
// notifications merely extend a frame still incomplete.
class ScratchSource {
public:
    virtual ParsedChunk& scratch() = 0;

protected:
    ~ScratchSource() = default;
};

// Appends `chunk` to the buffer of a device already known when it only extends the frame at the
// front and fits without growing the buffer, the case of most notifications: one lock, one lookup,
// one copy. Otherwise does nothing and returns false: the chunk is for parse_device_chunk.
bool extend_pending_frame(std::string_view device_id, std::span<const uint8_t> chunk) noexcept;

// Appends `chunk` to the device's buffer (created empty on first use) and cuts out what it
// completes; returns whether any event was written to the scratch. Out of memory throws
// std::bad_alloc with the buffer as it was before the call.
bool parse_device_chunk(std::string_view device_id, std::span<const uint8_t> chunk, ScratchSource& scratch);

// Forgets the device's buffer and any partial frame in it.
void discard_device_stream(std::string_view device_id);

}  // namespace zris::host
