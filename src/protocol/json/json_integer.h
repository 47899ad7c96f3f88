#pragma once
// Decimal integers written two digits at a time from a table of the hundred pairs: half the
// divisions of a digit-by-digit loop, and no length pass before the digits.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zris::json {

// Room write_integer may need: a sign and the 20 digits of the largest 64-bit number.
inline constexpr size_t MAX_INTEGER_LEN = 21;

namespace detail {

struct DigitPairs {
    char text[200] = {};
    constexpr DigitPairs() {
        for (int pair = 0; pair < 100; ++pair) {
            text[2 * pair] = static_cast<char>('0' + pair / 10);
            text[2 * pair + 1] = static_cast<char>('0' + pair % 10);
        }
    }
};
inline constexpr DigitPairs DIGIT_PAIRS;

inline size_t decimal_length(uint64_t value) {
    size_t length = 1;
    for (;;) {
        if (value < 10) return length;
        if (value < 100) return length + 1;
        if (value < 1000) return length + 2;
        if (value < 10000) return length + 3;
        value /= 10000;
        length += 4;
    }
}

}  // namespace detail

// Writes the digits of `value` at `at` and returns their end.
inline char* write_integer(char* at, uint64_t value) {
    char* end = at + detail::decimal_length(value);
    char* cursor = end;
    // 32-bit steps once the value fits, so a 32-bit target divides in one instruction.
    while (value >= 100000000) {
        uint64_t pair = value % 100;
        value /= 100;
        cursor -= 2;
        std::memcpy(cursor, detail::DIGIT_PAIRS.text + 2 * pair, 2);
    }
    auto small = static_cast<uint32_t>(value);
    while (small >= 100) {
        uint32_t pair = small % 100;
        small /= 100;
        cursor -= 2;
        std::memcpy(cursor, detail::DIGIT_PAIRS.text + 2 * pair, 2);
    }
    if (small >= 10) {
        std::memcpy(cursor - 2, detail::DIGIT_PAIRS.text + 2 * small, 2);
    } else {
        cursor[-1] = static_cast<char>('0' + small);
    }
    return end;
}

inline char* write_integer(char* at, uint32_t value) { return write_integer(at, static_cast<uint64_t>(value)); }

inline char* write_integer(char* at, int64_t value) {
    auto magnitude = static_cast<uint64_t>(value);
    if (value < 0) {
        *at++ = '-';
        magnitude = 0 - magnitude;  // exact for the most negative value too
    }
    return write_integer(at, magnitude);
}

inline char* write_integer(char* at, int32_t value) { return write_integer(at, static_cast<int64_t>(value)); }

}  // namespace zris::json
