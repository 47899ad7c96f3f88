// Random bytes in random chunks through one stream buffer: the parser never crashes, the buffer
// never exceeds its bound, every consumed byte is accounted for by exactly one event, and every
// span of an event lies inside the bytes the call consumed, and a chunk shorter than the buffer's
// quiet_bytes yields no event (the receive path then only appends it).

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "fuzz_require.h"
#include "protocol/parser/parse_chunk.h"

namespace {

using zris::ParsedChunk;
using zris::ParserEvent;
using zris::fuzz::require;

bool inside(std::span<const uint8_t> part, std::span<const uint8_t> whole) {
    return part.empty() || (part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size());
}

// Bytes the events of one call account for; the spans are checked on the way.
size_t accounted_bytes(const ParsedChunk& parsed) {
    size_t total = 0;
    for (const ParserEvent& event : parsed.events) {
        if (auto* frame = std::get_if<ParserEvent::Frame>(&event.value)) {
            require(inside(frame->payload, parsed.consumed), "a frame's payload lies in the consumed bytes");
            total += zris::frame_header_len(frame->header.version) + frame->payload.size() + 2;
        } else if (auto* bad = std::get_if<ParserEvent::CrcMismatch>(&event.value)) {
            require(inside(bad->raw_frame, parsed.consumed), "a bad frame lies in the consumed bytes");
            require(inside(bad->payload, bad->raw_frame), "a bad frame's payload lies in the frame");
            require(bad->expected != bad->calculated, "a mismatch has two different CRCs");
            total += bad->raw_frame.size();
        } else if (auto* dropped = std::get_if<ParserEvent::DroppedBytes>(&event.value)) {
            require(!dropped->bytes.empty(), "a run of dropped bytes is never empty");
            require(inside(dropped->bytes, parsed.consumed), "dropped bytes lie in the consumed bytes");
            total += dropped->bytes.size();
        }
    }
    return total;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    std::vector<uint8_t> buffer;
    ParsedChunk parsed;
    while (input.remaining_bytes() > 0) {
        size_t chunk_len = input.ConsumeIntegralInRange<size_t>(0, zris::MAX_BUFFER_LEN + 8);
        std::vector<uint8_t> chunk = input.ConsumeBytes<uint8_t>(chunk_len);
        size_t before = buffer.size();
        size_t quiet = zris::quiet_bytes(buffer);
        zris::parse_chunk(buffer, chunk, parsed);
        if (chunk.size() < quiet) require(parsed.events.empty(), "a chunk shorter than quiet_bytes yields no event");
        require(buffer.size() <= zris::MAX_BUFFER_LEN, "the buffer stays within its bound");
        bool overflowed = parsed.events.size() == 1 && std::holds_alternative<ParserEvent::BufferOverflow>(parsed.events[0].value);
        if (overflowed) {
            require(buffer.empty() && before + chunk.size() > zris::MAX_BUFFER_LEN, "overflow only past the bound");
            continue;
        }
        require(accounted_bytes(parsed) == parsed.consumed.size(), "each consumed byte belongs to one event");
        require(before + chunk.size() == parsed.consumed.size() + buffer.size(), "no byte appears or vanishes");
    }
    return 0;
}
