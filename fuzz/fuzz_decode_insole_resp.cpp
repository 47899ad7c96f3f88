// Any bytes as an InsoleResp payload: decoding never crashes, overflows the stack or reads outside
// the payload. A message that decodes encodes to bytes that decode again, and encoding that second
// message gives the same bytes (compared as bytes: a NaN float never equals itself).

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "fuzz_require.h"
#include "protocol/insole_resp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using zris::fuzz::require;
    auto first = zris::decode_insole_resp(std::span<const uint8_t>(data, size));
    if (!first) {
        require(!first.error().message().empty(), "every decode error renders a text");
        return 0;
    }
    std::vector<uint8_t> once;
    zris::encode_insole_resp(*first, once);
    auto second = zris::decode_insole_resp(once);
    require(second.has_value(), "an encoded message decodes");
    std::vector<uint8_t> twice;
    zris::encode_insole_resp(*second, twice);
    require(once == twice, "encode, decode, encode is stable");
    return 0;
}
