/*
 * Appends hexadecimal text to a std::string: Hex gives a "0x" prefix and exactly the asked number
 * of digits, HexBytes two digits per byte.
 */
#include "common/text.h"

namespace zris::detail {

namespace {
constexpr char HEX_DIGITS[] = "0123456789ABCDEF";
}

void append(std::string& out, Hex value) {
    out.append("0x");
    // Digits run from the highest nibble down: hex(0x1F, 4) starts at shift 12 and yields 0x001F.
    for (int shift = (value.digits - 1) * 4; shift >= 0; shift -= 4) {
        out.push_back(HEX_DIGITS[(value.value >> shift) & 0xF]);
    }
}

void append(std::string& out, HexBytes value) {
    out.reserve(out.size() + value.bytes.size() * 2);
    for (uint8_t byte : value.bytes) {
        out.push_back(HEX_DIGITS[byte >> 4]);
        out.push_back(HEX_DIGITS[byte & 0xF]);
    }
}

}  // namespace zris::detail
