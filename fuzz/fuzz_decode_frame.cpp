// Any bytes as one candidate frame: decoding never crashes or reads outside the candidate, and a
// frame that decodes is re-encoded to exactly the same bytes (the codec loses and invents nothing).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "fuzz_require.h"
#include "protocol/frame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using zris::fuzz::require;
    std::span<const uint8_t> candidate(data, size);
    auto frame = zris::decode_frame(candidate);
    if (!frame) {
        require(!frame.error().message().empty(), "every frame error renders a text");
        return 0;
    }
    auto reencoded = zris::encode_frame(frame->payload, frame->header);
    require(reencoded.has_value(), "a decoded payload fits a frame");
    require(std::ranges::equal(*reencoded, candidate), "re-encoding a decoded frame reproduces its bytes");
    return 0;
}
