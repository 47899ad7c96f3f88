// Any bytes, cut into chunks, through the StreamParser that serves Python: nothing crashes, leaks
// or reads out of bounds; the buffer stays within its bound; and once the held bytes are drained,
// every frame handed to the decoder became exactly one text or one failure, so nothing was lost.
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

    uint64_t outcomes = 0;
    auto push = [&](std::span<const uint8_t> chunk) {
        auto texts = parser.push(chunk);
        require(parser.buffered_len() <= zris::MAX_BUFFER_LEN, "the buffer stays within its bound");
        if (!texts) {
            require(!texts.error().empty(), "a failure has a text");
            outcomes += 1;
            return false;
        }
        outcomes += texts->get().size();
        return true;
    };
    while (!stream.empty()) {
        chunk_seed = chunk_seed * 1103515245u + 12345u;
        size_t len = std::min<size_t>(stream.size(), 1 + (chunk_seed >> 16) % 300);
        push(stream.first(len));
        stream = stream.subspan(len);
    }
    while (!push({})) {
    }
    require(outcomes == parser.stats().frames_received, "every decoded frame gave one text or one failure");
    return 0;
}
