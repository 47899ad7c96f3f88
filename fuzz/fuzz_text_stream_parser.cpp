// Any bytes, cut into chunks, through the StreamParser that serves Python: nothing crashes, leaks
// or reads out of bounds; the buffer stays within its bound; and every frame a push hands to the
// decoder becomes one text of that push, or else the push reports a failure, so nothing is lost.
// The first input byte seeds the chunk sizes; the second chooses the two options.

#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz_require.h"
#include "protocol/parser/stream_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using zris::fuzz::require;
    if (size < 2) return 0;
    uint32_t chunk_seed = data[0];
    zris::StreamParser parser((data[1] & 1) != 0, (data[1] & 2) != 0);
    std::span<const uint8_t> stream(data + 2, size - 2);

    auto push = [&](std::span<const uint8_t> chunk) {
        uint64_t frames_before = parser.stats().frames_received;
        auto pushed = parser.push(chunk);
        require(parser.buffered_len() <= zris::MAX_BUFFER_LEN, "the buffer stays within its bound");
        uint64_t frames = parser.stats().frames_received - frames_before;
        require(pushed.texts.size() <= frames, "no text without a frame");
        require(pushed.failure.has_value() == (pushed.texts.size() < frames), "a frame without a text is a failure");
        require(!pushed.failure || !pushed.failure->empty(), "a failure has a text");
    };
    while (!stream.empty()) {
        chunk_seed = chunk_seed * 1103515245u + 12345u;
        size_t len = std::min<size_t>(stream.size(), 1 + (chunk_seed >> 16) % 300);
        push(stream.first(len));
        stream = stream.subspan(len);
    }
    return 0;
}
