#include "link/link_layer_crc.h"

#include <array>

namespace zris::capture {

namespace {

// x^24 + x^10 + x^9 + x^6 + x^4 + x^3 + x + 1, bits reflected: the air sends each byte least
// significant bit first, and the register shifts that way.
constexpr uint32_t REFLECTED_POLYNOMIAL = 0xDA6000;

constexpr std::array<uint32_t, 256> make_table() {
    std::array<uint32_t, 256> table{};
    for (uint32_t byte = 0; byte < 256; ++byte) {
        uint32_t state = byte;
        for (int bit = 0; bit < 8; ++bit) state = (state & 1) ? (state >> 1) ^ REFLECTED_POLYNOMIAL : state >> 1;
        table[byte] = state;
    }
    return table;
}
constexpr auto TABLE = make_table();

uint8_t reverse_bits(uint8_t byte) {
    byte = static_cast<uint8_t>((byte & 0xF0) >> 4 | (byte & 0x0F) << 4);
    byte = static_cast<uint8_t>((byte & 0xCC) >> 2 | (byte & 0x33) << 2);
    return static_cast<uint8_t>((byte & 0xAA) >> 1 | (byte & 0x55) << 1);
}

}  // namespace

bool link_layer_crc_matches(std::span<const uint8_t> pdu, uint32_t crc_init, const uint8_t* crc) {
    uint32_t state = crc_init & 0xFFFFFF;
    for (uint8_t byte : pdu) state = (state >> 8) ^ TABLE[(state ^ byte) & 0xFF];
    // The register goes out most significant bit first, so each byte arrives bit-reversed.
    return crc[0] == reverse_bits(static_cast<uint8_t>(state >> 16)) &&
           crc[1] == reverse_bits(static_cast<uint8_t>(state >> 8)) && crc[2] == reverse_bits(static_cast<uint8_t>(state));
}

}  // namespace zris::capture
