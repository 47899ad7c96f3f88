#include "common/utf8.h"

#include <cstring>

namespace zris {

namespace {

bool is_continuation(uint8_t byte) { return (byte & 0xC0) == 0x80; }

// Device ids are mostly ASCII: take eight such bytes at a time. Returns how many leading bytes are
// ASCII for certain (all of them, or a point before the first byte that may not be).
size_t ascii_prefix_len(const uint8_t* data, size_t len) {
    constexpr uint64_t HIGH_BITS = 0x8080808080808080u;
    auto is_ascii_word = [&](size_t at) {
        uint64_t word;
        std::memcpy(&word, data + at, 8);
        return (word & HIGH_BITS) == 0;
    };
    size_t i = 0;
    for (; i + 8 <= len; i += 8) {
        if (!is_ascii_word(i)) return i;
    }
    // The last eight bytes overlap what was checked, which spares a loop over the tail.
    if (len >= 8 && is_ascii_word(len - 8)) return len;
    return i;
}

}  // namespace

bool is_valid_utf8(const uint8_t* data, size_t len) {
    size_t i = ascii_prefix_len(data, len);
    while (i < len) {
        uint8_t lead = data[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        size_t extra;
        uint8_t min_second = 0x80, max_second = 0xBF;  // narrowed to exclude overlongs and surrogates
        if (lead >= 0xC2 && lead <= 0xDF) {
            extra = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            extra = 2;
            if (lead == 0xE0) min_second = 0xA0;
            if (lead == 0xED) max_second = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            extra = 3;
            if (lead == 0xF0) min_second = 0x90;
            if (lead == 0xF4) max_second = 0x8F;
        } else {
            return false;
        }
        if (len - i <= extra) return false;
        if (data[i + 1] < min_second || data[i + 1] > max_second) return false;
        for (size_t k = 2; k <= extra; ++k) {
            if (!is_continuation(data[i + k])) return false;
        }
        i += extra + 1;
    }
    return true;
}

}  // namespace zris
